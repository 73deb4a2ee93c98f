// How the window is drawn. The web view's frames are composited on the main thread, the same
// thread that answers the page's requests for its files.
#pragma once

namespace quorvane {

// Without a graphics processor, compositing every frame through OpenGL drawn by the processor
// (Mesa's llvmpipe and the like) keeps the main thread far busier than the raster engine does,
// and each of the page's requests waits behind it; the window is then drawn with the raster
// engine. A choice the user made (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is kept. Call once the
// application object exists, before the web profile and any window.
void chooseGraphicsBackend();

}  // namespace quorvane
