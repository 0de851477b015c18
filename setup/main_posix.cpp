// The launcher's entry on POSIX systems. It reads no arguments.
//
// ZR_SETUP_SYSTEM_DIR (the build setting of that name, /usr/local/libexec
// unless set otherwise) stands in for the Windows directory: machine-wide
// and writable by the administrator only. A launcher run by anyone else
// cannot create the installer there and puts it beside the data file in
// the temporary directory, as on Windows.
#include "platform_posix.h"
#include "setup.h"

int main() {
    setup::PosixPlatform platform(ZR_SETUP_SYSTEM_DIR);
    return setup::RunSetup(platform);
}
