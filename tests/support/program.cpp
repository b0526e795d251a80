// SPDX-License-Identifier: Apache-2.0
#include "program.h"

#include "process.h"
#include "tempdir.h"

namespace zwltest {

ProgramRun runUntilClosed(const std::string& home,
                          const std::vector<std::string>& extraEnv,
                          const std::vector<std::string>& args,
                          const std::string& program) {
    const std::string xwindow = std::string(ZWL_TEST_BIN_DIR) + "/zwl-xwindow";
    TempDir scratch;
    const std::string log = scratch.file("program.log");
    std::vector<std::string> env{"HOME=" + home};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());

    ProgramRun run;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    Process process(argv, log, env);
    // Every test's window has the same title on the shared display; the
    // process id tells ours apart.
    const std::string pid = std::to_string(process.pid());
    run.windowShown =
        runProgram({xwindow, "wait", "zenti-wl-scu", "60000", pid}, nullptr) == 0;
    // A close request that arrives while the toolkit is still setting the
    // window up can go unheard on a loaded machine: ask again until the
    // program has ended.
    for (int attempt = 0; run.windowShown && attempt < 15 && run.status == -1; ++attempt) {
        runProgram({xwindow, "close", "zenti-wl-scu", "5000", pid}, nullptr);
        run.status = process.wait(2000);
    }
    if (run.status == -1) process.stop();
    run.output = readFile(log);
    return run;
}

}  // namespace zwltest
