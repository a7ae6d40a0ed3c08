/*
 * Starts xthreads with short bodies and checks what they report: the full name built from name and
 * class, the scheduling class seen inside the body, the logged text of an escaped exception, and
 * the state number after join and detach. Results written by a body are read only after join.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <stdexcept>

#include "foundation/thread/XThread.h"

TEST(XThread, NamesClassesAndStates) {
    std::string full, systemName;
    XQoS seen = XQoS::utility;
    xthread t = xthread::start(
        XQoS::userInitiated, "XIPCConnection::client::send",
        [&](std::shared_ptr<void> arg) {
            full = currentThreadFullName();
            seen = getThreadQoS();
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            systemName = buf;
            EXPECT_EQ(*std::static_pointer_cast<int>(arg), 7);
        },
        std::make_shared<int>(7));
    EXPECT_EQ(t.fullName(), "xthread(XIPCConnection::client::send|userInitiated)");
    // The body writes full, seen and systemName through references, so reading them before join
    // would race with it.
    t.join();
    EXPECT_EQ(full, t.fullName());
    EXPECT_EQ(seen, XQoS::userInitiated);
    // Linux keeps 15 characters of a thread name plus the terminator, so the long name is cut
    // after its first colon.
    EXPECT_EQ(systemName, "XIPCConnection:");
    EXPECT_EQ(t.stateInfo()->state(), 3);
}

TEST(XThread, EmptyNameIsTheHandleAddress) {
    xthread t;
    t = xthread::start(
        XQoS::utility, "", [](std::shared_ptr<void>) {}, nullptr);
    const std::string& name = t.fullName();
    ASSERT_EQ(name.rfind("xthread(0x", 0), 0u) << name;
    // The prefix "xthread(0x" is 10 characters long, so the digits run from index 10 up to the
    // bar.
    std::string hex = name.substr(10, name.find('|') - 10);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    EXPECT_NE(hex[0], '0');
    EXPECT_EQ(name.substr(name.find('|')), "|utility)");
    t.join();
    EXPECT_EQ(t.stateInfo()->state(), 3);
    // Detaching after the body ended records 2 over 3: the two may come in either order.
    t.detach();
    EXPECT_EQ(t.stateInfo()->state(), 2);
}

TEST(XThread, ExceptionInBodyIsLoggedAndTheThreadFinishes) {
    testing::internal::CaptureStderr();
    xthread t = xthread::start(
        XQoS::background, "thrower", [](std::shared_ptr<void>) { throw std::runtime_error("bad"); }, nullptr);
    t.join();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[xthread(thrower|background)]C++ runtime error occurred: bad"), std::string::npos)
        << log;
    EXPECT_EQ(t.stateInfo()->state(), 3);
}

TEST(XThread, ClassOfTheCallingThread) {
    XQoS before = getThreadQoS();
    EXPECT_EQ(before, XQoS::utility);
    xthread t = xthread::start(
        XQoS::utility, "qos",
        [](std::shared_ptr<void>) {
            // The body already runs as utility, so this shows only that the call reports success
            // and the class still reads as utility.
            EXPECT_TRUE(setThreadQoS(static_cast<XQoS>(7)));
            EXPECT_EQ(getThreadQoS(), XQoS::utility);
            EXPECT_TRUE(setThreadQoS(XQoS::background));
            EXPECT_EQ(getThreadQoS(), XQoS::background);
        },
        nullptr);
    t.join();
    // The class set inside the other thread must not reach the caller.
    EXPECT_EQ(getThreadQoS(), before);
    EXPECT_EQ(niceValueForQoS(XQoS::background), 10);
    EXPECT_EQ(niceValueForQoS(XQoS::userInteractive), -10);
}
