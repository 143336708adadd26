// What vorkanz-party refuses: each refusal is one line on standard error
// and exit status 1, and leaves the socket's directory (and whatever tmux
// server is on the socket) as it was.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "party.h"

namespace {

namespace fs = std::filesystem;

// Every entry under the directory, itself included: type, mode, owner,
// size, modification time, inode, and a file's content.
std::string tree(const std::string &dir)
{
    // Compared as text before and after a refusal. A directory's own modification time is in it
    // too, so even a file made and removed again shows.
    std::vector<std::string> lines;
    auto add = [&](const fs::path &p) {
        struct stat st{};
        if (lstat(p.c_str(), &st) != 0)
            return;
        std::ostringstream line;
        // The mode is in octal with the file type in front: a directory of mode 0700 gives 40700.
        line << p.string() << " mode " << std::oct << st.st_mode << std::dec << " uid " << st.st_uid << " size "
             << st.st_size << " mtime " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " ino " << st.st_ino;
        // Only regular files are opened: a socket cannot be, and a FIFO could block.
        if (S_ISREG(st.st_mode))
            line << " content " << read_file(p.string());
        lines.push_back(line.str());
    };
    add(dir);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        add(it->path());
    // The iterator's order is unspecified, so two equal trees could otherwise give different text.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto &l : lines)
        out += l + "\n";
    return out;
}

class Refusals;

struct Refusal {
    const char *name;
    const char *command;            // host, join, watch or web
    void (*make)(Refusals &);       // the situation refused
    const char *message;            // a part of the one line
    bool whole = false;             // the whole line, after "vorkanz-party: "
};

std::ostream &operator<<(std::ostream &os, const Refusal &r) { return os << r.name; }

// The fixture for one refused situation: make fills in the socket, environment and options, and
// the test body reads them afterwards. The using declarations make protected members public,
// because make's functions stand outside the class.
class Refusals : public Party, public ::testing::WithParamInterface<Refusal> {
public:
    using Party::dir;
    using Party::grace;
    using Party::host;
    using Party::sock;
    using Party::tmux;

    // The listener closes before Party::TearDown, whose kill-server would otherwise connect to it
    // and wait for an answer until run's deadline.
    void TearDown() override
    {
        if (listener >= 0)
            close(listener);
        Party::TearDown();
        if (!tools.empty())
            fs::remove_all(tools);
    }
    // A directory for programs that stand in for tmux, outside the one watched.
    std::string tool_dir()
    {
        if (tools.empty())
            tools = make_temp_dir("vorkanz-party-tools");
        return tools;
    }
    // Moves the socket into a subdirectory of the given mode.
    void socket_in(const char *name, int mode)
    {
        std::string sub = dir + "/" + name;
        mkdir(sub.c_str(), 0700);
        // mkdir's mode is cut by the umask; chmod sets bits such as 01777 exactly.
        chmod(sub.c_str(), static_cast<mode_t>(mode));
        sock = sub + "/sock";
    }

    std::vector<std::string> argv_prefix; // runs the script through these (env, bash)
    std::vector<std::string> env;         // more environment for the script
    PtyOptions opts;
    // Called after the test body's tree comparison; functions put here must copy their locals,
    // since make has returned by then.
    std::function<void()> check;          // what else must be as it was
    std::string tools;
    int listener = -1; // a socket of some other program's, listening on the party's path
};

// A socket that nobody listens on any more.
void stale_socket(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    // bind makes the socket file and close leaves it there; with no listen, a connection is
    // refused.
    bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
    close(fd);
}

// Some other program's socket, listening but never answering.
void listening_socket(Refusals &r)
{
    r.listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, r.sock.c_str(), sizeof sa.sun_path - 1);
    ASSERT_EQ(bind(r.listener, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa), 0);
    // No accept follows: a client's connection waits in the queue of 8, so connecting works but
    // nothing answers.
    ASSERT_EQ(listen(r.listener, 8), 0);
}

// A tmux server of somebody's own on the socket, not a party.
void other_tmux(Refusals &r)
{
    ASSERT_TRUE(r.tmux({"new-session", "-d", "-s", "mine", "sleep 600"}).ok());
    // The server's process id is in the text, so a server replaced by a like one would show.
    std::string before = r.tmux({"list-sessions", "-F", "#{session_name} #{session_windows} #{pid}"}).out;
    r.check = [&r, before] {
        EXPECT_EQ(r.tmux({"list-sessions", "-F", "#{session_name} #{session_windows} #{pid}"}).out, before);
        EXPECT_EQ(r.tmux({"show-options", "-gqv", "@vorkanz_party"}).out, "") << "nothing was set there";
    };
}

// Runs the script with an old tmux standing in, which notes its arguments.
void old_tmux(Refusals &r)
{
    std::string bin = r.tool_dir();
    // Answers any arguments with the same version line, and adds one line to calls for each run,
    // in the tools directory so that tree(dir) is not affected.
    write_file(bin + "/tmux", std::string("#!") + BASH_BIN + "\necho \"$*\" >> '" + bin + "/calls'\necho 'tmux 3.2a'\n", 0755);
    // The new directory goes in front of the old PATH, so its tmux is found first and other
    // programs are still found.
    r.argv_prefix = {ENV_BIN, "PATH=" + bin + ":" + getenv("PATH"), BASH_BIN};
    // bin is copied, as this runs after old_tmux has returned. One "-V" line means exactly one
    // call.
    r.check = [bin] { EXPECT_EQ(read_file(bin + "/calls"), "-V\n") << "only asked for its version"; };
}

constexpr const char *no_party = "no party is running; ask the host to start one";

// The socket's path in a directory that is not there.
void no_directory(Refusals &r) { r.sock = r.dir + "/never/sock"; }

const Refusal refusals[] = {
    // No party, whatever part of it is missing: one refusal in the same
    // words for every command that needs one.
    {"join_with_nothing_on_the_socket", "join", [](Refusals &) {}, no_party, true},
    {"watch_with_nothing_on_the_socket", "watch", [](Refusals &) {}, no_party, true},
    {"web_with_nothing_on_the_socket", "web", [](Refusals &) {}, no_party, true},
    {"join_before_any_party_made_the_directory", "join", no_directory, no_party, true},
    {"watch_before_any_party_made_the_directory", "watch", no_directory, no_party, true},
    {"web_before_any_party_made_the_directory", "web", no_directory, no_party, true},
    {"join_with_a_socket_left_behind", "join", [](Refusals &r) { stale_socket(r.sock); }, no_party, true},
    {"watch_with_a_socket_left_behind", "watch", [](Refusals &r) { stale_socket(r.sock); }, no_party, true},
    {"web_with_a_socket_left_behind", "web", [](Refusals &r) { stale_socket(r.sock); }, no_party, true},
    {"join_where_the_directory_is_a_file", "join",
     [](Refusals &r) {
         write_file(r.dir + "/plain", "precious\n");
         r.sock = r.dir + "/plain/sock";
     },
     "is not a directory"},
    {"host_on_a_file", "host", [](Refusals &r) { write_file(r.sock, "precious\n"); },
     "exists and is not a party's socket; nothing was changed"},
    {"join_on_a_file", "join", [](Refusals &r) { write_file(r.sock, "precious\n"); },
     "exists and is not a party's socket; nothing was changed"},
    {"host_on_a_directory", "host", [](Refusals &r) { mkdir(r.sock.c_str(), 0700); },
     "exists and is not a party's socket"},
    {"host_on_a_symbolic_link", "host", [](Refusals &r) { ASSERT_EQ(symlink("elsewhere", r.sock.c_str()), 0); },
     "exists and is not a party's socket"},
    {"host_on_a_socket_that_never_answers", "host", listening_socket, "exists and is not a party's socket"},
    {"host_on_another_tmux_server", "host", other_tmux, "is a tmux server that is not a party; nothing was changed"},
    {"join_on_another_tmux_server", "join", other_tmux, "is a tmux server that is not a party"},
    {"host_in_a_directory_all_can_write", "host", [](Refusals &r) { r.socket_in("open", 0777); },
     "can be written by others; nothing was changed"},
    {"host_in_a_sticky_directory_all_can_write", "host", [](Refusals &r) { r.socket_in("sticky", 01777); },
     "can be written by others"},
    {"join_in_a_directory_the_group_can_write", "join", [](Refusals &r) { r.socket_in("group", 0770); },
     "can be written by others"},
    {"host_in_a_directory_of_another_account", "host",
     [](Refusals &r) {
         r.socket_in("theirs", 0700);
         if (geteuid() != 0)
             GTEST_SKIP() << "needs root to give a directory away";
         ASSERT_EQ(chown((r.dir + "/theirs").c_str(), 65534, 65534), 0);
     },
     "belongs to another account; nothing was changed"},
    {"a_second_host", "host",
     [](Refusals &r) {
         PtyTerm &first = r.host();
         ASSERT_TRUE(first.wait_for([&] { return on_title(first); })) << first.screen();
         std::string before = r.tmux({"list-windows", "-a", "-F", "#{pid} #{pane_pid} #{session_attached}"}).out;
         r.check = [&r, before] {
             EXPECT_EQ(r.tmux({"list-windows", "-a", "-F", "#{pid} #{pane_pid} #{session_attached}"}).out, before);
         };
     },
     "a party is already running on "},
    {"host_with_no_tmux", "host",
     [](Refusals &r) { r.argv_prefix = {ENV_BIN, "PATH=" + r.tool_dir(), BASH_BIN}; },
     "needs tmux 3.3 or later (the Debian package tmux)"},
    {"join_with_tmux_3.2", "join", old_tmux, "needs tmux 3.3 or later (the Debian package tmux); this one is \"tmux 3.2a\""},
    {"host_with_a_grace_of_0", "host", [](Refusals &r) { r.env = {"VORKANZ_PARTY_GRACE=0"}; },
     "VORKANZ_PARTY_GRACE must be a whole number of seconds"},
    {"host_with_a_grace_of_1.5", "host", [](Refusals &r) { r.env = {"VORKANZ_PARTY_GRACE=1.5"}; },
     "VORKANZ_PARTY_GRACE must be a whole number of seconds"},
    {"host_with_a_grace_of_soon", "host", [](Refusals &r) { r.env = {"VORKANZ_PARTY_GRACE=soon"}; },
     "VORKANZ_PARTY_GRACE must be a whole number of seconds"},
    {"host_without_a_terminal", "host", [](Refusals &r) { r.opts.stdin_null = true; },
     "standard input and output must be a terminal"},
    {"join_from_an_unknown_terminal", "join", [](Refusals &r) { r.opts.term = "no-such-terminal"; },
     "unknown terminal type \"no-such-terminal\""},
};

TEST_P(Refusals, OneLineExitOneNothingTouched)
{
    const Refusal &c = GetParam();
    c.make(*this);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string before = tree(dir);

    std::vector<std::string> argv = argv_prefix;
    argv.insert(argv.end(), {VORKANZ_PARTY_BIN, c.command});
    for (const auto &e : party_env()) { // unless the case sets the same name
        std::string name = e.substr(0, e.find('=') + 1);
        if (std::none_of(env.begin(), env.end(), [&](const std::string &x) { return x.rfind(name, 0) == 0; }))
            opts.env.push_back(e);
    }
    opts.env.insert(opts.env.end(), env.begin(), env.end());
    PtyTerm t(argv, opts);
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status, 15)) << t.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    const std::string err = t.stderr_text();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("vorkanz-party: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (c.whole) {
        EXPECT_EQ(err, std::string("vorkanz-party: ") + c.message + "\n");
    }
    EXPECT_EQ(tree(dir), before);
    if (check)
        check();
}

// Test names may hold letters, digits and underscores only: host_with_a_grace_of_1.5 becomes
// host_with_a_grace_of_1_5. Names must stay distinct after that.
INSTANTIATE_TEST_SUITE_P(Party, Refusals, ::testing::ValuesIn(refusals), [](const auto &info) {
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

// A guest who comes with no party running is told what a guest can do,
// in exactly these words.
TEST_F(Party, AGuestWithNoPartyIsToldToAskTheHost)
{
    for (const char *command : {"join", "watch"}) {
        PtyOptions opts;
        opts.env = party_env();
        PtyTerm t({VORKANZ_PARTY_BIN, command}, opts);
        int status = -1;
        ASSERT_TRUE(t.wait_exit(&status, 15)) << t.screen();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command << " " << status;
        // The whole text is compared here, where the table looks for a part.
        EXPECT_EQ(t.stderr_text(), "vorkanz-party: no party is running; ask the host to start one\n") << command;
    }
}

// Each command's --help is the usage on standard output and status 0, with
// no party running (and so nothing that the command would need).
TEST_F(Party, EachCommandsHelpNeedsNoParty)
{
    for (const char *command : {"host", "join", "watch", "ssh-line", "web", "relay"}) {
        for (const char *flag : {"--help", "-h"}) {
            PtyOptions opts;
            opts.env = party_env();
            opts.stdout_pipe = true;
            PtyTerm t({VORKANZ_PARTY_BIN, command, flag}, opts);
            int status = -1;
            ASSERT_TRUE(t.wait_exit(&status, 15)) << command << " " << flag;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " " << flag << " " << status;
            EXPECT_EQ(t.stderr_text(), "") << command << " " << flag;
            EXPECT_EQ(t.stdout_text().rfind("Usage: vorkanz-party ", 0), 0u) << command << " " << flag;
        }
    }
}
} // namespace
