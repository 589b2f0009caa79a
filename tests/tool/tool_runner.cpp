/*
 * Finds the vxtiff program beside the running test, runs it as a child process and parses the JSON
 * it prints. runTool goes through a shell, waits, and returns exit code, stdout and stderr
 * together; startTool forks and returns at once, so its pid must go to waitTool for the exit code.
 * Both have a sanitizer report end in exit code 99. parseJson runs a recursive-descent Parser over
 * the text and fills a Json tree. On Windows toolPath gives an empty path and runTool a default
 * ToolRun.
 */
#include "tool_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/test_support.h"

namespace tooltest {

std::string toolPath() {
#if defined(_WIN32)
    return "";  // the end-to-end runs use a POSIX shell
#else
    char self[4096];
    // readlink does not terminate the string, so one byte of the buffer is held back for the
    // terminator.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    std::string tool = dir + "/vxtiff";
    return access(tool.c_str(), X_OK) == 0 ? tool : "";
#endif
}

#if !defined(_WIN32)
namespace {

// Inside single quotes the shell expands nothing. A quote in the argument closes the string, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace
#endif

ToolRun runTool(const std::vector<std::string>& args, const std::string& stdinFile) {
    ToolRun run;
#if !defined(_WIN32)
    vxtest::TempDir dir;
    // A sanitizer report in the tool must not pass for an ordinary failure.
    std::string command =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=99\" "
        "UBSAN_OPTIONS=\"${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=99\" " +
        quoted(toolPath());
    for (const std::string& a : args) command += " " + quoted(a);
    // Only stdout goes through the pipe. With stderr in a file, the loop below has one stream to
    // drain and the tool cannot stall on the other.
    command += " 2>" + quoted(dir.file("stderr"));
    if (!stdinFile.empty()) command += " <" + quoted(stdinFile);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, got);
    // pclose waits for the command to end, so the stderr file is complete when it is read.
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(dir.file("stderr"), std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(err), {});
#endif
    return run;
}

#if !defined(_WIN32)
int startTool(const std::vector<std::string>& args, unsigned long long fileSizeLimit, const std::string& errorFile) {
    const std::string tool = toolPath();
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // These point into the strings of argv, which must not change or grow until execve has used
    // them.
    for (std::string& a : argv) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    // As in runTool: a sanitizer report must not pass for an ordinary failure.
    std::vector<std::string> environment;
    // An inherited value a=1 becomes a=1:exitcode=99. The copy of environ below skips both names,
    // so the child gets one entry for each.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        environment.push_back(std::string(name) + "=" + (value && *value ? std::string(value) + ":" : "") +
                              "exitcode=99");
    }
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "UBSAN_OPTIONS=", 14) != 0)
            environment.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    // Everything that allocates is done before this point. A failed execve is not reported here
    // but shows up as exit code 127 from waitTool.
    const pid_t pid = fork();
    if (pid != 0) return pid < 0 ? -1 : int(pid);
    // The child: only async-signal-safe calls until exec.
    int out = open(errorFile.empty() ? "/dev/null" : errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
        close(out);
    }
    if (fileSizeLimit > 0) {
        // An ignored signal and a resource limit both carry over execve, so what is set here holds
        // for the tool.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = rlim_t(fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(tool.c_str(), pointers.data(), envp.data());
    _exit(127);
}

int waitTool(int pid) {
    int status = 0;
    while (waitpid(pid_t(pid), &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

namespace {

// A cursor over s, which is referred to and not copied, so the text must outlive the parser. The
// parsing methods return false on a mismatch and may leave their output partly filled.
struct Parser {
    const std::string& s;
    size_t pos = 0;

    void space() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\t' || s[pos] == '\r')) ++pos;
    }
    bool literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        // compare looks at no more than the characters left, so a cut-off word such as tru fails
        // instead of reading past the end.
        if (s.compare(pos, n, word) != 0) return false;
        pos += n;
        return true;
    }
    bool string(std::string& out) {
        if (pos >= s.size() || s[pos] != '"') return false;
        ++pos;
        while (pos < s.size() && s[pos] != '"') {
            char c = s[pos++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= s.size()) return false;
            char e = s[pos++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'u': {
                if (pos + 4 > s.size()) return false;
                out += char(std::strtol(s.substr(pos, 4).c_str(), nullptr, 16));
                pos += 4;
                break;
            }
            default: out += e;
            }
        }
        if (pos >= s.size()) return false;
        ++pos;
        return true;
    }
    // The first character decides the kind, and items and members recurse. v must be fresh: false
    // relies on number still being 0.
    bool value(Json& v) {
        space();
        if (pos >= s.size()) return false;
        char c = s[pos];
        if (c == 'n') return v.kind = Json::Null, literal("null");
        if (c == 't') return v.kind = Json::Bool, v.number = 1, literal("true");
        if (c == 'f') return v.kind = Json::Bool, literal("false");
        if (c == '"') return v.kind = Json::String, string(v.text);
        if (c == '[') {
            v.kind = Json::Array;
            ++pos;
            space();
            if (pos < s.size() && s[pos] == ']') return ++pos, true;
            for (;;) {
                Json item;
                if (!value(item)) return false;
                v.items.push_back(item);
                space();
                // After a comma another item must follow: [1,] comes back to value at the closing
                // bracket, where no number can be read, and fails.
                if (pos < s.size() && s[pos] == ',') { ++pos; continue; }
                if (pos < s.size() && s[pos] == ']') return ++pos, true;
                return false;
            }
        }
        if (c == '{') {
            v.kind = Json::Object;
            ++pos;
            space();
            if (pos < s.size() && s[pos] == '}') return ++pos, true;
            for (;;) {
                space();
                std::string key;
                if (!string(key)) return false;
                space();
                if (pos >= s.size() || s[pos] != ':') return false;
                ++pos;
                Json member;
                if (!value(member)) return false;
                // A repeated key is listed twice in keys, while members holds its last value.
                v.keys.push_back(key);
                v.members[key] = member;
                space();
                if (pos < s.size() && s[pos] == ',') { ++pos; continue; }
                if (pos < s.size() && s[pos] == '}') return ++pos, true;
                return false;
            }
        }
        char* end = nullptr;
        v.kind = Json::Number;
        v.number = std::strtod(s.c_str() + pos, &end);
        if (end == s.c_str() + pos) return false;
        pos = size_t(end - s.c_str());
        return true;
    }
};

}  // namespace

bool parseJson(const std::string& text, Json& value) {
    value = Json{};
    Parser p{text};
    if (!p.value(value)) return false;
    p.space();
    // Text left over is an error: 1 2 yields the value 1, stops at the 2 and returns false.
    return p.pos == text.size();
}

}  // namespace tooltest
