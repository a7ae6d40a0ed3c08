// Linked controls: a slider row of a label, a slider and a value box mirrors one value without
// echoes; links are made once; hot state goes to every peer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/window/ConnectedCtrl.h"

using namespace PECTRL;

namespace {

// A control that shows the value it is told and, like a value box, announces a value it took.
class Peer : public IConnectedCtrl {
public:
    Peer(std::string n, std::vector<std::string>* log) : name(std::move(n)), _log(log) {}
    LRESULT OnConnectedNotify(IConnectedCtrl* from, UINT code, void* data) override {
        value = *static_cast<int*>(data);
        _log->push_back(name + "<-" + static_cast<Peer*>(from)->name + ":" + std::to_string(value));
        NotifyConnected(code, data); // dropped: this control is busy while it handles the broadcast
        return 0;
    }
    void SetConnectedHot(BOOL hot) override { m_connectedHot = hot; }
    BOOL hot() const { return m_connectedHot; }
    std::string name;
    int value = 0;

private:
    std::vector<std::string>* _log;
};

} // namespace

TEST(ConnectedCtrl, SliderRowMirrorsOneValueWithoutEchoes) {
    std::vector<std::string> log;
    Peer label("L", &log), slider("S", &log), box("V", &log);
    slider.Connect(&label, 1);
    slider.Connect(&box, 1);
    label.Connect(&box, 1);
    slider.Connect(&box, 1); // twice: still one entry each way
    EXPECT_EQ(slider.Peers().size(), 2u);
    EXPECT_EQ(box.Peers().size(), 2u);
    EXPECT_EQ(label.Peers().size(), 2u);
    slider.Connect(nullptr, 1);
    EXPECT_EQ(slider.Peers().size(), 2u);

    int v = 42;
    slider.NotifyConnected(CONNECTED_VALUE_CHANGED, &v);
    EXPECT_EQ(log, (std::vector<std::string>{"L<-S:42", "V<-S:42"}));
    EXPECT_EQ(label.value, 42);
    EXPECT_EQ(box.value, 42);

    log.clear();
    v = 7;
    box.NotifyConnected(CONNECTED_VALUE_CHANGED, &v);
    EXPECT_EQ(log, (std::vector<std::string>{"S<-V:7", "L<-V:7"}));

    box.SetPeersHot(1);
    EXPECT_TRUE(slider.hot());
    EXPECT_TRUE(label.hot());
    EXPECT_FALSE(box.hot());
}
