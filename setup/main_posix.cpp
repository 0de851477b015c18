// The launcher's entry on POSIX systems. It reads no arguments.
#include "platform_posix.h"
#include "setup.h"

int main() {
    setup::PosixPlatform platform(ZR_SETUP_SYSTEM_DIR);
    return setup::RunSetup(platform);
}
