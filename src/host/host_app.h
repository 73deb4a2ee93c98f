// Process entry of the desktop host: builds the context, registers the services in their order,
// opens window "main" and runs the event loop until that window is closed.
#pragma once

namespace quorvane {

int run_app(int argc, char** argv);

}  // namespace quorvane
