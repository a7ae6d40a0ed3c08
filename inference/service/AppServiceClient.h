#pragma once
// AppService::Client: the process-wide client of the inference service. It starts the service
// program, keeps one pipe connection to it and sends each prediction there; whenever that road is
// not open or fails, the prediction runs in this process instead.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/ipc/XIPCConnection.h"
#include "foundation/ipc/XIPCData.h"
#include "foundation/text/XString.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XImageInfo.h"
#include "predictions/PredictResult.h"

namespace AppService {

class StepTimes;

/// Shared body of a client: the connection thread and the connection's handlers hold it too.
struct __ClientObj {
    std::atomic<int> state{0}; ///< 0 idle, 1 connecting, 2 connected
    /// The last connect gave up before it had a connection (no service could be started or reached):
    /// nobody waits for it any longer, though the state stays connecting.
    std::atomic<bool> gaveUp{false};
    std::mutex mutex; ///< guards connection
    XIPCConnection connection;
    XString servicePath;
    XString serviceId;
    uint32_t replyTimeout = 60000;  ///< ms a request waits for its reply before falling back
    uint32_t connectTimeout = 5000; ///< ms the connection tries to reach the service's socket
};

/// Client of the inference service.
class Client {
public:
    /// File name of the service program in the program folder.
    static constexpr const char* serviceFileName = "LumidermaService";

    /// The process-wide client (program folder, the service id), made on first use.
    static Client& shared();
    /// A client of the service program in the program folder under the service id.
    Client();
    /// A client of the given service program and id (a test installation, another layout).
    Client(const XString& servicePath, const XString& serviceId);
    /// Closes the connection.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// Starts the thread "launchAppService" that starts the service and connects, unless connected.
    void connect();
    /// Drops the connection when connected (state 0 afterwards).
    void close();
    /// A copy of the connection (may be empty); waits at most the connect time-out while connecting.
    XIPCConnection connection();
    /// Starts the service program as a detached process; the connection name, empty on failure.
    XString launchService();
    /// Told where a prediction reads the photo from: the block of the photo's copy for the service (an
    /// image blob), or an empty handle for the photo itself.
    using PhotoSource = std::function<void(const XIPCData& copy)>;
    /// The service road of a prediction; true when `data` was read from the service's reply. With
    /// `sentPhoto`, the block of the photo's copy for the service is kept there once it is written, and
    /// `photoSent` is called with it then (`image` is not read after it).
    bool requestPredictPersons(Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo& image,
                               const XColorSpace& colorSpace, std::vector<uint32_t> featureIds,
                               XIPCData* sentPhoto = nullptr, const PhotoSource& photoSent = {});
    /// Predicts through the service, or in this process when that fails; always predicts. With
    /// `photoSent`, it is called once, as soon as the prediction knows where it reads the photo from: with
    /// the block of the photo's copy for the service once that is made (from then on `image` is not read
    /// again and its owner may let it go: a prediction here after that reads the copy, and so may the owner
    /// while it holds the handle), or with an empty handle when the service road was left before the copy
    /// was made (the prediction here reads `image`).
    void predictPersons(Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo& image,
                        const XColorSpace& colorSpace, std::vector<uint32_t> featureIds,
                        const PhotoSource& photoSent = {});

    /// 0 idle, 1 connecting, 2 connected.
    int state() const { return _obj->state.load(); }
    const XString& servicePath() const { return _obj->servicePath; }
    const XString& serviceId() const { return _obj->serviceId; }
    /// Bound of the wait for one reply in ms (default 60000); for connections made afterwards.
    void setReplyTimeout(uint32_t milliseconds) { _obj->replyTimeout = milliseconds; }
    /// Bound of the attempt to reach the service in ms (default 5000); for connections made afterwards.
    void setConnectTimeout(uint32_t milliseconds) { _obj->connectTimeout = milliseconds; }

private:
    bool requestPredictPersons(Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo& image,
                               const XColorSpace& colorSpace, std::vector<uint32_t> featureIds,
                               StepTimes& times, XIPCData* sentPhoto, const PhotoSource& photoSent);

    std::shared_ptr<__ClientObj> _obj;
};

} // namespace AppService
