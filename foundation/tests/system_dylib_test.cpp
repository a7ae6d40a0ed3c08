/*
 * Checks loading of shared libraries through XDylibRep, the system version query, and the nesting
 * of XComAuto scopes. LibMath supplies the three overrides that load depends on: one fetches the
 * functions, one drops them, and one says whether the set is complete. A library can therefore be
 * open and still count as not loaded, which several tests tell apart with hasModule and isLoaded.
 * The scope test follows a depth kept for each thread, so its blocks must close in the order
 * written.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/system/XComAuto.h"
#include "foundation/system/XDylib.h"

namespace {

// A wrapper over the C maths library, with a switch for a function it cannot find.
class LibMath : public XDylibRep {
public:
    explicit LibMath(const char* missing = nullptr)
        : XDylibRep(XString(u"libm"), XString(u".so.6")), _missing(missing) {}
    // Complete means that cos was found and, if a second name was given, that one as well. With no
    // such name, other stays empty and is ignored.
    bool isLoaded() const override { return bool(cos) && (!_missing || bool(other)); }
    void resolveSymbols() override {
        cos.set(_symbol("cos"));
        // other is looked up only when a name was given, so a null name never reaches _symbol.
        if (_missing)
            other.set(_symbol(_missing));
    }
    void clearSymbols() override {
        cos.clear();
        other.clear();
    }
    XDylibFunction<double(double)> cos;
    XDylibFunction<void()> other;

private:
    const char* _missing;
};

// Has neither name nor suffix, so load with an empty path has nothing to open and must fail.
class Unnamed : public XDylibRep {
public:
    Unnamed() : XDylibRep(XString(u""), XString(u"")) {}
    bool isLoaded() const override { return false; }
    void resolveSymbols() override {}
    void clearSymbols() override {}
};

} // namespace

TEST(DylibWrapper, LoadsAndResolves) {
    LibMath lib;
    EXPECT_FALSE(lib.isLoaded());
    // An empty path makes load use the name and suffix given to the constructor.
    ASSERT_TRUE(lib.load(XString()));
    EXPECT_TRUE(lib.isLoaded());
    EXPECT_DOUBLE_EQ(lib.cos.get()(0.0), 1.0);
    EXPECT_TRUE(lib.load(XString())); // already complete: true at once
}

TEST(DylibWrapper, MissingFunctionKeepsLibraryLoadedButIncomplete) {
    LibMath lib("no_such_function_here");
    EXPECT_FALSE(lib.load(XString()));
    EXPECT_TRUE(lib.hasModule());
    // The function that was found stays usable although load returned false, so a caller must not
    // take false to mean that no module is open.
    EXPECT_TRUE(bool(lib.cos));
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_FALSE(lib.load(XString())); // tried again, still incomplete
    EXPECT_TRUE(lib.hasModule());
}

TEST(DylibWrapper, MissingLibraryAndEmptyName) {
    LibMath lib;
    EXPECT_FALSE(lib.load(XString(u"/nonexistent/libnothing.so")));
    EXPECT_FALSE(lib.hasModule());
    Unnamed unnamed;
    EXPECT_FALSE(unnamed.load(XString()));
}

TEST(DylibWrapper, ConcurrentFirstLoads) {
    LibMath lib;
    std::vector<std::thread> threads;
    // Counted in an atomic because eight threads add to it; the total is compared only after all
    // of them are joined.
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Each thread calls cos straight after its own load returns, so load may not report
            // true before the function pointer is set.
            if (lib.load(XString()) && lib.cos.get()(0.0) == 1.0)
                ++ok;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 8);
}

TEST(OSVersion, FromUname) {
    XOS_VERSION_INFO info;
    ASSERT_TRUE(getOSVersion(info));
    EXPECT_EQ(info.systemName, "Linux");
    EXPECT_GE(info.majorVersion, 3u);
    EXPECT_FALSE(info.release.empty());
}

TEST(ComScope, NestingRule) {
    EXPECT_EQ(XComAuto::depthOnCurrentThread(), 0u);
    {
        XComAuto outer;
        EXPECT_EQ(outer.result(), XComResult::ok);
        {
            XComAuto inner;
            // A nested scope of the same model succeeds with its own result value and still
            // counts, which makes the depth 2.
            EXPECT_EQ(inner.result(), XComResult::alreadyInitialized);
            EXPECT_EQ(XComAuto::depthOnCurrentThread(), 2u);
            // Another model on an initialised thread is refused with the result as a long.
            try {
                XComAuto other(XComThreading::multithreaded);
                FAIL() << "no exception";
            } catch (long code) {
                EXPECT_EQ(code, static_cast<long>(XComResult::changedMode));
            }
            // The refused scope threw in its constructor, so its destructor never runs. The depth
            // must still be 2, or the later scopes would end out of balance.
            EXPECT_EQ(XComAuto::depthOnCurrentThread(), 2u);
        }
        EXPECT_EQ(XComAuto::depthOnCurrentThread(), 1u);
    }
    EXPECT_EQ(XComAuto::depthOnCurrentThread(), 0u);
    // Balanced: the next scope initialises again, now with the other model.
    XComAuto again(XComThreading::multithreaded);
    EXPECT_EQ(again.result(), XComResult::ok);
    // The calling thread holds a multithreaded scope at this moment, yet the new thread starts at
    // depth zero and may choose the default model.
    std::thread([] {
        XComAuto mine;
        EXPECT_EQ(mine.result(), XComResult::ok); // per thread
    }).join();
}
