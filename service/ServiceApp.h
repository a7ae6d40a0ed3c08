#pragma once
// App: the inference service. It preloads the models, listens for clients, predicts the persons
// of the images its clients hand over in shared-memory blocks, answers with the name of a reply
// block, and ends by itself once no client has been connected for five seconds.

#include <rapidjson/document.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/ipc/XIPCConnection.h"
#include "foundation/ipc/XIPCData.h"
#include "foundation/system/XConsoleApp.h"
#include "inference/model/Sibyl.h"
#include "inference/service/PredictionTimings.h"
#include "service/XIPCListener.h"

/// Reply texts of the service.
namespace ServiceReplies {
inline constexpr const char* notProcessed = "!Not Processed";
inline constexpr const char* incorrectArguments = "!Incorrect arguments!";
inline constexpr const char* failedDecoding = "!Failed decoding input data!";
inline constexpr const char* failedCreatingReply = "!Failed creating reply data!";
inline constexpr const char* failedEncodingReply = "!Failed encoding reply data!";
inline constexpr const char* internalError = "!Internal Error";
inline constexpr const char* unknownReply = "!Unknown reply block";
} // namespace ServiceReplies

/// The inference service application (one per process, reached through App::shared).
class App final : public XConsoleApp<App>, public IXIPCListenerDelegate, public IXIPCMessageDispatcher {
public:
    /// Reply blocks one connection may leave unreleased; the oldest goes when a new one comes.
    static constexpr size_t maxHeldRepliesPerClient = 16;
    /// Seconds without a connected client after which the service ends.
    static constexpr int idleChecks = 5;

    /// The one App, built on first use from the first caller's arguments (thread-safe).
    static App& shared(int64_t argc = 0, XConsoleArgvType* argv = nullptr);

    /// The service id: it names the exclusive-process guard.
    XString exclusiveProcessName() const override { return _serviceId; }
    /// Any arguments are accepted and ignored.
    bool checkArguments() override { return true; }
    /// Preloads the models, listens, waits until no client has been there for five seconds, stops
    /// listening and then gives up the exclusive guard. Work still under way then (no client waits for
    /// it) is not waited for: see leftWorkUnderWay. 0, or -1 when the listener cannot be made.
    int run() override;
    /// Whether run ended while work was still under way; the program must then end without destroying
    /// what that work uses.
    bool leftWorkUnderWay() const { return _leftWorkUnderWay.load(); }

    /// Takes a connected client over: its requests come to this App, its loss removes it.
    bool shouldListenerAcceptConnection(XIPCListener listener, XIPCConnection connection) override;
    /// Handles one request that came without a known connection (reply blocks kept for owner 0).
    void dispatchMessage(const rapidjson::Document& request, const XIPCReplyFunction& reply) override;
    /// Handles one request of the connection numbered `owner`.
    void dispatchMessageFrom(uint64_t owner, const rapidjson::Document& request,
                             const XIPCReplyFunction& reply);

    /// Runs one preload body on a serial queue "preload-%d" of its own.
    void dispatchPreloadTask(std::function<void()> body);
    /// Preloads a model and warms it up on a preload queue of its own; `loaded`, when given, runs once
    /// the load has ended (whether or not the model could be loaded), before the warm-up.
    void dispatchPreload(Sibyls::SibylName model, std::function<void()> loaded);
    /// Loads a model into the process-wide model cache.
    static void preloadModel(Sibyls::SibylName model);
    /// Runs the preloaded model on blank inputs until a prediction is asked for (Sibyls::warmUpModel).
    void warmUpModel(Sibyls::SibylName model);
    /// Queues the prediction of the images named by the three blocks on the "AI" queue; the reply
    /// block is kept for `owner`.
    void predictPersons(const XString& image, const XString& icc, const XString& features,
                        const XIPCReplyFunction& reply, uint64_t owner = 0);

    /// Queues the removal of a lost connection (and of the reply blocks it has not released).
    void connectLost(uint64_t owner);
    /// Adds a live connection under its number.
    void addConnection(uint64_t owner, const XIPCConnection& connection);
    /// Removes a live connection and releases the reply blocks it still holds.
    void removeConnection(uint64_t owner);
    /// Number of live connections.
    size_t liveConnectionCount() const;
    /// Reply blocks held for clients that have not released them yet.
    size_t heldReplyCount() const;
    /// Releases a reply block of the owner; false when the owner holds no block of that name.
    bool releaseReply(uint64_t owner, const std::string& name);
    /// Returns once every queued prediction and preload has run (and the preloads those queued).
    void waitForWork();

    /// The service id in use.
    const XString& serviceId() const { return _serviceId; }

private:
    App(int64_t argc, XConsoleArgvType* argv);
    void _predict(const XString& image, const XString& icc, const XString& features,
                  const XIPCReplyFunction& reply, uint64_t owner, AppService::StepTimes& times);
    void _storeReply(uint64_t owner, const XIPCData& block);

    /// A held reply block, kept until its client releases it or goes.
    struct HeldReply {
        uint64_t owner = 0;
        uint64_t order = 0;
        XIPCData block;
    };

    XString _serviceId;
    std::map<uint64_t, XIPCConnection> _connections; ///< live connections by their number
    mutable std::mutex _stateMutex;                  ///< guards _connections and _replies
    XDispatchQueueRef _stateQueue;
    XDispatchQueueRef _inferenceQueue;
    int32_t _preloadCounter = 0;
    std::vector<XDispatchQueueRef> _preloadQueues;
    std::map<std::string, HeldReply> _replies; ///< by block name
    uint64_t _replyOrder = 0;
    std::atomic<uint64_t> _connectionCounter{0};
    std::atomic<uint64_t> _predictionsAsked{0};
    std::atomic<int64_t> _tasksUnderWay{0}; ///< preloads and predictions dispatched and not yet ended
    std::atomic<bool> _leftWorkUnderWay{false};
};
