// Runs corvana-cli and corvana-vrec as a user would, in a private state
// folder, and collects what they print.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

// Fixes where state lives: each per-user location and the recorder's state folder point inside the
// sandbox root, so runs never touch the user's real files. The locale is fixed, and the engine
// clock is set to manual; a test that needs the real clock removes it with UnsetEnv before
// starting the program.
extern char** environ;

namespace corvana::clitest {

namespace fs = std::filesystem;

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Sandbox {
public:
    Sandbox() {
        env_["CORVANA_VREC_DIR"] = (root_ / "vrec").string();
        env_["XDG_CONFIG_HOME"] = (root_ / "config").string();
        env_["XDG_DATA_HOME"] = (root_ / "data").string();
        env_["HOME"] = root_.string();
        // TMPDIR is handed to the children as a folder, so it is created here first.
        fs::create_directories(root_ / "tmp");
        env_["TMPDIR"] = (root_ / "tmp").string();
        env_["LANG"] = "C.UTF-8";
        env_["LC_ALL"] = "C.UTF-8";
        env_["CORVANA_ENGINE_CLOCK"] = "manual";
    }

    const fs::path& Root() const { return root_; }
    // CORVANA_BINARY_DIR comes from the build; both the programs and the plugin are found under
    // it.
    fs::path Bin(const std::string& name) const { return fs::path(CORVANA_BINARY_DIR) / "bin" / name; }
    fs::path Plugin() const { return fs::path(CORVANA_BINARY_DIR) / "lib" / "libwnaspi32.so"; }
    void SetEnv(const std::string& key, const std::string& value) { env_[key] = value; }
    // The working folder of the programs started next (empty: the test's own).
    void SetWorkDir(const fs::path& dir) { workDir_ = dir; }
    void UnsetEnv(const std::string& key) { env_.erase(key); }

    // Starts a program; stdout and stderr go to files of the sandbox.
    pid_t Start(const fs::path& program, const std::vector<std::string>& args) {
        // Each run gets numbered out and err files, so an earlier program's output is not
        // overwritten. This is why Wait has an overload that takes the paths.
        ++runs_;
        outPath_ = root_ / ("out" + std::to_string(runs_));
        errPath_ = root_ / ("err" + std::to_string(runs_));
        std::vector<std::string> argStore{program.string()};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings of argStore, and envp into envStore. Both stores must
        // outlive the posix_spawn call below, which they do because they share its scope.
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        // The child sees only env_ plus PATH and the sanitizer options taken from the test's own
        // environment. Nothing else is inherited, and variables come in key order because env_ is
        // a std::map.
        for (const auto& [k, v] : env_) envStore.push_back(k + "=" + v);
        if (const char* path = std::getenv("PATH")) envStore.push_back(std::string("PATH=") + path);
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = std::getenv(keep)) envStore.push_back(std::string(keep) + "=" + v);
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With stdin on /dev/null the program has no terminal, and the tests rely on that to get
        // questions answered no.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!workDir_.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir_.c_str());
        pid_t pid = -1;
        // posix_spawn, not posix_spawnp: argv[0] must be a full path, because no PATH search is
        // done.
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    Result Wait(pid_t pid) { return Wait(pid, outPath_, errPath_); }
    // For a program started before the last one: its own output files.
    Result Wait(pid_t pid, const fs::path& out, const fs::path& err) {
        Result r;
        int status = 0;
        // A wait interrupted by a signal is retried.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        // A program killed by SIGINT and one that exits with 130 give the same status here, the
        // shell convention.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        return r;
    }
    const fs::path& LastOutPath() const { return outPath_; }
    const fs::path& LastErrPath() const { return errPath_; }

    // Reads the last started program's stdout while it is still running, so a test can poll for a
    // message before sending a signal.
    std::string CurrentOut() const { return ReadFile(outPath_); }

    Result Run(const fs::path& program, const std::vector<std::string>& args) { return Wait(Start(program, args)); }

    // corvana-cli on the virtual recorder.
    Result Cli(std::vector<std::string> args) {
        // --aspi with the plugin path goes first, so every command runs against the virtual
        // recorder.
        args.insert(args.begin(), {"--aspi", Plugin().string()});
        return Run(Bin("corvana-cli"), args);
    }
    Result Vrec(const std::vector<std::string>& args) { return Run(Bin("corvana-vrec"), args); }

    std::string DiscImage() {
        // The printed path ends with a line break, which is trimmed off.
        std::string path = Vrec({"image-path"}).out;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        return path;
    }

    fs::path WriteFile(const std::string& relative, const std::string& content) {
        const fs::path p = root_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    // dir_ is declared before root_, which is initialised from it. The constructor body then
    // builds paths from root_.
    corvana::testsupport::TempDir dir_{"cli-test"};
    const fs::path root_ = dir_.Path();
    std::map<std::string, std::string> env_;
    fs::path outPath_, errPath_;
    fs::path workDir_;
    int runs_ = 0;
};

// Runs a shell-free tool and returns what it printed (stdout) and its status.
inline Result Tool(Sandbox& box, const std::string& program, const std::vector<std::string>& args) {
    // The three folders are tried in order, and the first match runs. If none exists, Result{}
    // keeps status -1, which the tests take to mean the tool is missing.
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const fs::path p = fs::path(dir) / program;
        if (fs::exists(p)) return box.Run(p, args);
    }
    return Result{};
}

}  // namespace corvana::clitest
