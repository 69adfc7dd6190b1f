// Linked into every test program: before any test (or the test listing)
// runs, the per-user folders and the temporary folder are pointed into the
// build tree, so no test touches the real home or /tmp; a test may still
// point them elsewhere itself. Headless test programs also get SDL's dummy
// video driver. Set here rather than through CTest's ENVIRONMENT property,
// whose list does not survive test discovery intact.
#include <cstdlib>
#include <string>

namespace {

struct ttestenvironment {
  ttestenvironment() {
    // A run may bring its own home (the check that tests leave nothing).
    const char* given = std::getenv("TOBRA_TEST_HOME");
    const std::string home = given != nullptr && *given == '/' ? given : TOBRA_TEST_HOME;
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("TMPDIR", (home + "/tmp").c_str(), 1);
    setenv("TOBRA_TEST_PROGRAM_DIR", TOBRA_TEST_PROGRAM_DIR_DEFAULT, 0);
#if TOBRA_TEST_HEADLESS
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
#endif
  }
};

const ttestenvironment testenvironment;

}  // namespace
