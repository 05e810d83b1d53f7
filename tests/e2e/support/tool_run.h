#pragma once
// Runs a built program to its end with arguments, in a directory, standard output and error
// caught: for command-line programs such as skorwall.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/support/harness.h"

struct ToolResult {
    int Code = -1; // exit code, 128 + signal when a signal ended it
    std::string Out, Err;
};

// Starts the program; WaitTool collects it. Output goes to files in a fresh directory.
struct ToolProcess {
    pid_t Pid = -1;
    std::string OutPath, ErrPath;
};

inline ToolProcess StartTool(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workDir) {
    ToolProcess t;
    const std::string dir = MakeTempDir();
    t.OutPath = dir + "/out";
    t.ErrPath = dir + "/err";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    t.Pid = fork();
    if (t.Pid == 0) {
        const int out = open(t.OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(t.ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(workDir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return t;
}

inline ToolResult WaitTool(const ToolProcess& t) {
    ToolResult r;
    int status = 0;
    while (waitpid(t.Pid, &status, 0) < 0) {
    }
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = ReadFile(t.OutPath);
    r.Err = ReadFile(t.ErrPath);
    return r;
}

inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workDir) {
    return WaitTool(StartTool(program, args, workDir));
}
