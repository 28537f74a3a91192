// Linked into sanitizer builds of OpenNI2 tests by
// vela_openni2_test_environment(), and of the programs that link OpenNI2 and
// run in tests or in the build by vela_keep_openni2_drivers_loaded(). OpenNI2 unloads its drivers at shutdown,
// before the leak check runs, and a leak in an unloaded library can be
// neither named nor suppressed. Loading the file player once more, never to
// be unloaded, keeps its own leaks attributable to it, so that the
// suppression file can name them. (The synthetic camera's driver is linked
// not to unload.)

#include <dlfcn.h>

#include <string>

namespace {

struct KeepOpenNI2DriversLoaded {
    KeepOpenNI2DriversLoaded() {
        dlopen((std::string(VELA_OPENNI2_DRIVER_DIR) + "/libOniFile.so.0").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
} g_keepOpenNI2DriversLoaded;

}  // namespace

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's reports inside OpenNI2 itself, which no code of ours can
// mend: its critical sections unlock, when destroyed, mutexes they do not
// hold, and it takes its driver and device locks in both orders while it
// loads drivers. Everything reached from our code is still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "mutex:libOpenNI2.so\n"
           "deadlock:libOpenNI2.so\n";
}
#endif
