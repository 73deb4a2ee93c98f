/*
 * Switches Qt Quick to its raster engine when OpenGL turns out to run on the processor. The probe
 * makes a short-lived context, reads the renderer's name and compares it with the known software
 * renderers; if the probe cannot run, Qt's own choice stands.
 */
#include "graphics_backend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <algorithm>
#include <array>
#include <string_view>

namespace quorvane {
namespace {

// OpenGL renderers that run on the processor, by the names they report.
constexpr std::array<std::string_view, 4> kSoftwareRenderers = {"llvmpipe", "softpipe", "Software Rasterizer",
                                                                "SwiftShader"};

bool openGlIsDrawnByProcessor() {
    QOpenGLContext context;
    if (!context.create()) return false;  // no OpenGL at all: Qt decides as it always has
    // A context needs a surface to become current; an offscreen one in the same format avoids
    // opening a window.
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) return false;
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const std::string_view renderer = name ? name : "";
    // The names are searched for as parts of the reported one, with case respected: "llvmpipe (256
    // bits)" matches "llvmpipe". An empty name matches none.
    const bool software = std::ranges::any_of(
        kSoftwareRenderers, [renderer](std::string_view known) { return renderer.find(known) != renderer.npos; });
    context.doneCurrent();
    return software;
}

}  // namespace

void chooseGraphicsBackend() {
    // A variable that is set but empty also counts as the user's choice.
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) return;
    if (openGlIsDrawnByProcessor()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace quorvane
