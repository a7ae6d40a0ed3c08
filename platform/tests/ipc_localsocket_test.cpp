// Local message sockets: private runtime folder, names, message boundaries, peer users.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ipc/LocalSocket.h"

namespace {

// Plays both ends of a connection, mostly within one process: a listener is opened, connected to
// and then accepted from, in that order, as the connection waits in the listener's queue until it
// is taken. The last test forks instead, because a peer with another user id needs a process of
// its own. The tests share just the counter used here, which together with the process id keeps
// their socket names apart, also between runs at the same time.
std::string uniqueName(const char* what) {
    static int counter = 0;
    return std::string("lstest-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

} // namespace

TEST(LocalSocket, RuntimeFolderIsPrivate) {
    std::string folder = localsocket::runtimeFolder();
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    // lstat does not follow a link, so a symbolic link to a folder would fail the directory check
    // below.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // Group and other bits must all be clear: 0700 & 077 is 0, while 0750 & 077 leaves 050.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(LocalSocket, NamesThatCouldLeaveTheFolderAreRefused) {
    for (const char* bad : {"", ".", "..", "a/b", "../x", "x\ny"}) {
        EXPECT_FALSE(localsocket::isValidName(bad)) << bad;
        EXPECT_TRUE(localsocket::socketPath(bad).empty()) << bad;
    }
    EXPECT_FALSE(localsocket::isValidName(std::string(65, 'a')));
    EXPECT_TRUE(localsocket::isValidName("LumidermaService-1"));
}

TEST(LocalSocket, MessagesKeepTheirBoundariesAndPeersAreKnown) {
    std::string name = uniqueName("bounds");
    int listener = localsocket::listenName(name);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    localsocket::PeerCredentials server, client;
    int c = localsocket::connectName(name, server);
    ASSERT_GE(c, 0);
    int s = localsocket::acceptPeer(listener, 1000, true, client);
    ASSERT_GE(s, 0);
    EXPECT_EQ(server.pid, ::getpid());
    EXPECT_EQ(client.uid, ::geteuid());

    ASSERT_TRUE(localsocket::sendMessage(c, "abc", 3));
    ASSERT_TRUE(localsocket::sendMessage(c, "defgh", 5));
    ASSERT_EQ(localsocket::waitReadable(s, 1000), localsocket::WaitResult::ready);
    EXPECT_EQ(localsocket::nextMessageSize(s), 3);
    char buffer[16] = {};
    // The buffer could hold both messages (3 + 5 = 8 bytes), so getting 3 shows that a read stops
    // at the boundary.
    EXPECT_EQ(localsocket::receiveMessage(s, buffer, sizeof(buffer)), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(localsocket::nextMessageSize(s), 5);
    localsocket::discardMessage(s);
    // The queue is empty but the peer is still open: a timeout, told apart from the closed result
    // after its end is closed.
    EXPECT_EQ(localsocket::waitReadable(s, 0), localsocket::WaitResult::timeout);

    ::close(c);
    EXPECT_EQ(localsocket::waitReadable(s, 1000), localsocket::WaitResult::closed);
    ::close(s);
    ::close(listener);
    EXPECT_TRUE(localsocket::removeName(name));
    EXPECT_FALSE(localsocket::removeName(name));
}

TEST(LocalSocket, StaleSocketIsReplacedButALiveListenerIsNot) {
    std::string name = uniqueName("stale");
    int first = localsocket::listenName(name);
    ASSERT_GE(first, 0);
    EXPECT_EQ(localsocket::listenName(name), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    ::close(first); // leaves the socket file behind, as a crashed service would
    int second = localsocket::listenName(name);
    EXPECT_GE(second, 0);
    ::close(second);
    localsocket::removeName(name);
}

TEST(LocalSocket, PeerOfAnotherUserIsRefusedByTheListener) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    // A folder the other user may pass through, so that only the credential check stands.
    char folder[] = "/tmp/lstest-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::chmod(folder, 0711);
    std::string path = std::string(folder) + "/s.sock";
    // Connecting needs write permission on the socket file, hence 0666.
    int listener = localsocket::listenPath(path, 0666);
    ASSERT_GE(listener, 0);

    // The listener exists before the fork, so the child can connect at once.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is no longer 0, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        localsocket::PeerCredentials peer;
        int fd = localsocket::connectPath(path, peer);
        if (fd < 0)
            ::_exit(3);
        // The listener must close us without a word.
        ::_exit(localsocket::waitReadable(fd, 5000) == localsocket::WaitResult::closed ? 0 : 4);
    }
    localsocket::PeerCredentials peer;
    errno = 0;
    EXPECT_EQ(localsocket::acceptPeer(listener, 5000, true, peer), -1);
    EXPECT_EQ(errno, EACCES);
    // The refused peer's credentials are still filled in.
    EXPECT_EQ(peer.uid, 65534u);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // 2 means the ids could not be changed, 3 no connection, 4 that the listener did not close it.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(listener);
    ::unlink(path.c_str());
    ::rmdir(folder);
}
