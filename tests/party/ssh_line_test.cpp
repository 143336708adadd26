// ssh-line: the authorized_keys line for a guest's key parses, and its forced
// command, run as sshd runs it (through the shell, another command asked
// for, none of the party's environment), joins the party and runs nothing
// else; a file that is not one public key is refused.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "party.h"

namespace {

// A new key pair, the public half in path + ".pub".
void make_key(const std::string &path, const char *comment)
{
    ASSERT_TRUE(run({SSH_KEYGEN_BIN, "-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", path}).ok());
}

std::string fingerprint(const std::string &file)
{
    Ran r = run({SSH_KEYGEN_BIN, "-l", "-f", file});
    return r.ok() ? r.out : "failed: " + r.err;
}

// The forced command of an authorized_keys line, unquoted as sshd does.
std::string forced_command(const std::string &line)
{
    const std::string start = "command=\"";
    size_t i = line.find(start);
    if (i == std::string::npos)
        return "";
    std::string out;
    for (i += start.size(); i < line.size() && line[i] != '"'; i++) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '"')
            i++;
        out += line[i];
    }
    return i < line.size() ? out : "";
}

TEST_F(Party, SshLineLetsTheKeyJoinAndDoNothingElse)
{
    // A socket whose path a shell would take apart if it were not quoted.
    const std::string odd = dir + "/it's \"odd\" $(touch no) `x`";
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    sock = odd + "/sock";
    const std::string key = dir + "/guest";
    make_key(key, "guest@far");

    Ran line = run({VORKANZ_PARTY_BIN, "ssh-line", key + ".pub"}, {"VORKANZ_PARTY_SOCKET=" + sock});
    ASSERT_TRUE(line.ok()) << line.err;
    EXPECT_NE(line.err.find(", on " + sock + "\n"), std::string::npos) << line.err;
    ASSERT_EQ(std::count(line.out.begin(), line.out.end(), '\n'), 1) << line.out;
    EXPECT_EQ(line.out.rfind("restrict,pty,command=\"", 0), 0u) << line.out;
    const std::string pub = read_file(key + ".pub");
    EXPECT_TRUE(line.out.ends_with(" " + pub)) << "the key and its comment as they were\n" << line.out;
    write_file(dir + "/authorized_keys", line.out);
    EXPECT_EQ(fingerprint(dir + "/authorized_keys"), fingerprint(key + ".pub")) << "the line parses";

    const std::string command = forced_command(line.out);
    ASSERT_FALSE(command.empty()) << line.out;
    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();

    // As sshd runs it: the account's shell with -c, the guest's TERM, and the
    // command the guest asked for in SSH_ORIGINAL_COMMAND.
    const std::string marker = dir + "/ran";
    terms.push_back(std::make_unique<PtyTerm>(std::vector<std::string>{
        ENV_BIN, "-i", std::string("PATH=") + getenv("PATH"), "HOME=" + dir, "TERM=xterm",
        "SSH_ORIGINAL_COMMAND=touch '" + marker + "'; exec sh", SH_BIN, "-c", command}));
    PtyTerm &g = *terms.back();
    ASSERT_TRUE(wait_all({&h}, g, [&] { return on_title(g); })) << g.screen() << g.stderr_text();
    EXPECT_EQ(query("#{session_attached}"), "2");
    // The forced command became the gate itself, and its one child is the
    // guest's tmux client.
    std::string clients = tmux({"list-clients", "-F", "#{client_pid}"}).out;
    std::vector<pid_t> children = child_pids(g.pid());
    ASSERT_EQ(children.size(), 1u) << clients;
    EXPECT_NE(clients.find(std::to_string(children[0]) + "\n"), std::string::npos) << clients;
    EXPECT_NE(read_file("/proc/" + std::to_string(g.pid()) + "/cmdline").find("vorkanz-party-gate"), std::string::npos);

    g.send("q"); // the game's own quit: everybody's terminal comes back
    int status = -1;
    ASSERT_TRUE(g.wait_exit(&status, 10)) << g.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(h.wait_exit(nullptr, 10));
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the command the guest asked for never ran";
    EXPECT_NE(access((odd + "/no").c_str(), F_OK), 0);
    EXPECT_NE(access("no", F_OK), 0);
}

TEST_F(Party, SshLineWatchLetsTheKeyOnlyWatch)
{
    const std::string key = dir + "/watcher";
    make_key(key, "watcher@far");
    Ran line = run({VORKANZ_PARTY_BIN, "ssh-line", "--watch", key + ".pub"}, {"VORKANZ_PARTY_SOCKET=" + sock});
    ASSERT_TRUE(line.ok()) << line.err;
    EXPECT_EQ(line.err.rfind("vorkanz-party: the line watches the party of ", 0), 0u) << line.err;
    EXPECT_EQ(line.out.rfind("restrict,pty,command=\"", 0), 0u) << line.out;
    write_file(dir + "/authorized_keys", line.out);
    EXPECT_EQ(fingerprint(dir + "/authorized_keys"), fingerprint(key + ".pub")) << "the line parses";
    const std::string command = forced_command(line.out);
    ASSERT_TRUE(command.ends_with(" watch")) << command;

    PtyTerm &h = host();
    ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
    terms.push_back(std::make_unique<PtyTerm>(std::vector<std::string>{
        ENV_BIN, "-i", std::string("PATH=") + getenv("PATH"), "HOME=" + dir, "TERM=xterm",
        "SSH_ORIGINAL_COMMAND=exec sh", SH_BIN, "-c", command}));
    PtyTerm &w = *terms.back();
    ASSERT_TRUE(wait_all({&h}, w, [&] { return on_title(w); })) << w.screen() << w.stderr_text();
    std::string readonly = tmux({"list-clients", "-F", "#{client_readonly}"}).out;
    std::sort(readonly.begin(), readonly.end());
    EXPECT_EQ(readonly, "\n\n01") << "the host plays, the watcher is read-only";
    w.send("q"); // would quit the game from a player
    h.send("h"); // from the host, after it: the game is still on the title and shows the hall of fame
    EXPECT_TRUE(wait_all({&h, &w}, w, [&] { return on_hall_of_fame(w); })) << w.screen();
}

TEST_F(Party, SshLineReadsTheKeyFromStandardInput)
{
    const std::string key = dir + "/guest";
    make_key(key, "guest@far");
    Ran file = run({VORKANZ_PARTY_BIN, "ssh-line", key + ".pub"}, {"VORKANZ_PARTY_SOCKET=" + sock});
    Ran piped = run({SH_BIN, "-c", "exec \"$0\" ssh-line - < \"$1\"", VORKANZ_PARTY_BIN, key + ".pub"},
                    {"VORKANZ_PARTY_SOCKET=" + sock});
    ASSERT_TRUE(file.ok() && piped.ok()) << file.err << piped.err;
    EXPECT_EQ(piped.out, file.out);
    Ran nothing = run({VORKANZ_PARTY_BIN, "ssh-line", "-"}, {"VORKANZ_PARTY_SOCKET=" + sock});
    EXPECT_TRUE(WIFEXITED(nothing.status) && WEXITSTATUS(nothing.status) == 1) << nothing.status;
    EXPECT_EQ(nothing.err, "vorkanz-party: standard input must hold exactly one public key on one line\n");
}

// Run by another account than the one whose party the socket is, ssh-line
// would print a line for a socket that account cannot use: it says so.
TEST_F(Party, SshLineByAnotherAccountThanTheSocketsSaysSo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a directory away";
    const std::string theirs = dir + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    make_key(dir + "/guest", "guest@far");
    Ran r = run({VORKANZ_PARTY_BIN, "ssh-line", dir + "/guest.pub"}, {"VORKANZ_PARTY_SOCKET=" + theirs + "/sock"});
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("belongs to"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("run ssh-line as"), std::string::npos) << r.err;
}

// Whose party the line is for, on standard error, the line alone on
// standard output: the account that ran ssh-line and the socket's path, and
// a warning when no party is running there.
struct Whose {
    const char *name;
    void (*make)(class SshLineSays &); // the socket as it is when ssh-line runs
    bool running;                      // a party runs on it
};

std::ostream &operator<<(std::ostream &os, const Whose &w) { return os << w.name; }

class SshLineSays : public Party, public ::testing::WithParamInterface<Whose> {
public:
    using Party::dir;
    using Party::host;
    using Party::sock;

    std::vector<std::string> as;  // runs the script through these, as another account
    std::string script = VORKANZ_PARTY_BIN; // the script that runs
    std::string account;          // the account it runs as
    bool socket_variable = true;  // VORKANZ_PARTY_SOCKET names sock
};

// A socket that nobody listens on any more, as a crashed party leaves it.
void stale_socket(SshLineSays &w)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, w.sock.c_str(), sizeof sa.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa), 0);
    close(fd);
}

// Run by another account with no VORKANZ_PARTY_SOCKET, as one who forgets
// sudo -u would: the line names that account's own socket, in its home.
void another_account(SshLineSays &w)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another account";
    const struct passwd *pw = getpwuid(65534);
    ASSERT_NE(pw, nullptr);
    w.account = pw->pw_name;
    w.sock = std::string(pw->pw_dir) + "/.vorkanz-party/socket";
    w.socket_variable = false;
    w.as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // That account may not enter the checkout (a folder of mode 0700): it
    // runs a copy of the script, and the facts that it reads beside it, in
    // the test's own directory.
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(w.dir) / "bin", facts = bin / "web" / "party.facts";
    const fs::path built = VORKANZ_PARTY_BIN;
    fs::create_directories(bin / "web");
    fs::copy_file(built, bin / "vorkanz-party");
    fs::copy_file(built.parent_path() / "web" / "party.facts", facts);
    for (const fs::path &d : {bin, bin / "web"})
        fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(chmod((bin / "vorkanz-party").c_str(), 0755), 0);
    ASSERT_EQ(chmod(facts.c_str(), 0644), 0);
    ASSERT_EQ(chmod(w.dir.c_str(), 0755), 0);
    w.script = (bin / "vorkanz-party").string();
    std::vector<std::string> reach = w.as;
    reach.insert(reach.end(), {"test", "-x", w.script, "-a", "-r", facts.string()});
    if (!run(reach).ok())
        GTEST_SKIP() << "account 65534 cannot reach the test's directory " << w.dir
                     << " (is the temporary folder closed to other accounts?)";
}

TEST_P(SshLineSays, WhosePartyTheLineIsFor)
{
    const struct passwd *me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    account = me->pw_name;
    GetParam().make(*this);
    if (IsSkipped() || HasFatalFailure())
        return;
    make_key(dir + "/guest", "guest@far");
    chmod(dir.c_str(), 0755); // the key, for another account
    std::string argv;
    for (const auto &a : as)
        argv += "'" + a + "' ";
    Ran r = run({SH_BIN, "-c", argv + "\"$0\" ssh-line - < \"$1\"", script, dir + "/guest.pub"},
                socket_variable ? std::vector<std::string>{"VORKANZ_PARTY_SOCKET=" + sock} : std::vector<std::string>{});
    ASSERT_TRUE(r.ok()) << r.status << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(r.out.rfind("restrict,pty,command=\"", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("VORKANZ_PARTY_SOCKET='" + sock + "';"), std::string::npos) << r.out;
    std::string says = "vorkanz-party: the line joins the party of " + account + ", on " + sock + "\n";
    if (!GetParam().running)
        says += "vorkanz-party: warning: no party is running there now; vorkanz-party host, as " + account + ", starts one\n";
    EXPECT_EQ(r.err, says);
}

INSTANTIATE_TEST_SUITE_P(
    Party, SshLineSays,
    ::testing::Values(
        Whose{"a_party_running",
              [](SshLineSays &w) {
                  PtyTerm &h = w.host();
                  ASSERT_TRUE(h.wait_for([&] { return on_title(h); })) << h.screen() << h.stderr_text();
              },
              true},
        Whose{"nothing_on_the_socket", [](SshLineSays &) {}, false},
        Whose{"no_directory_yet", [](SshLineSays &w) { w.sock = w.dir + "/never/sock"; }, false},
        Whose{"a_socket_left_behind", stale_socket, false},
        Whose{"another_account_with_no_socket_variable", another_account, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct BadKey {
    const char *name;
    std::string (*make)(const std::string &dir); // returns the file to give
};

std::ostream &operator<<(std::ostream &os, const BadKey &k) { return os << k.name; }

class SshLineRefuses : public Party, public ::testing::WithParamInterface<BadKey> {};

TEST_P(SshLineRefuses, WhatIsNotOnePublicKey)
{
    const std::string file = GetParam().make(dir);
    if (HasFatalFailure())
        return;
    Ran r = run({VORKANZ_PARTY_BIN, "ssh-line", file}, {"VORKANZ_PARTY_SOCKET=" + sock});
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
    EXPECT_EQ(r.out, "") << "no line to paste";
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("vorkanz-party: ", 0), 0u) << r.err;
}

// A guest's public key and nothing else, for the cases to spoil.
std::string pub_key(const std::string &dir)
{
    make_key(dir + "/k", "guest@far");
    std::string text = read_file(dir + "/k.pub");
    return text.substr(0, text.size() - 1);
}

std::string as_file(const std::string &dir, const std::string &text)
{
    write_file(dir + "/given", text);
    return dir + "/given";
}

INSTANTIATE_TEST_SUITE_P(
    Party, SshLineRefuses,
    ::testing::Values(
        BadKey{"empty", [](const std::string &d) { return as_file(d, ""); }},
        BadKey{"two_keys",
               [](const std::string &d) {
                   std::string one = pub_key(d);
                   make_key(d + "/k2", "other@far");
                   return as_file(d, one + "\n" + read_file(d + "/k2.pub"));
               }},
        BadKey{"private_key",
               [](const std::string &d) {
                   pub_key(d);
                   return d + "/k";
               }},
        BadKey{"prose", [](const std::string &d) { return as_file(d, "please let me in\n"); }},
        BadKey{"a_line_with_options",
               [](const std::string &d) { return as_file(d, "command=\"sh\" " + pub_key(d) + "\n"); }},
        BadKey{"a_broken_key",
               [](const std::string &d) {
                   std::string k = pub_key(d);
                   return as_file(d, k.substr(0, k.find(' ') + 30) + "\n");
               }},
        BadKey{"the_wrong_type",
               [](const std::string &d) { return as_file(d, "ssh-rsa " + pub_key(d).substr(12) + "\n"); }},
        BadKey{"missing", [](const std::string &d) { return d + "/nothing.pub"; }},
        BadKey{"a_directory", [](const std::string &d) { return d; }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
