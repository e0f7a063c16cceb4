/*
 * Runs one HTTP server on a thread of its own, started by the first call to any of the three
 * public functions. They leave a status, body or file in the shared Server, and the handlers copy
 * these into each answer.
 */
#include "fuzz/FuzzServer.h"

#include <httplib.h>

#include <mutex>
#include <thread>

namespace lumaret::fuzz
{
namespace
{
struct Server
{
    Server()
    {
        http.Post(".*",
                  [this](const httplib::Request&, httplib::Response& res)
                  {
                      // Handlers run on the server's threads while the target may be setting the
                      // next answer.
                      const std::lock_guard<std::mutex> held(lock);
                      res.status = status;
                      res.set_content(body, "application/json");
                  });
        http.Get(".*",
                 [this](const httplib::Request&, httplib::Response& res)
                 {
                     const std::lock_guard<std::mutex> held(lock);
                     res.set_content(file, "application/zip");
                 });
        // Bound here, not in the thread, so the port is known before serverAddress() reads it.
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
    }
    ~Server()
    {
        // Makes the listening call return; without it join() would wait forever.
        http.stop();
        thread.join();
    }

    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::mutex lock;
    int status = 200;
    std::string body, file;
};

Server& server()
{
    static Server instance;
    return instance;
}
} // namespace

juce::String serverAddress()
{
    return "http://127.0.0.1:" + juce::String(server().port);
}

void answerWith(int status, std::string body)
{
    auto& s = server();
    const std::lock_guard<std::mutex> held(s.lock);
    s.status = status;
    s.body = std::move(body);
}

void serveFile(std::string bytes)
{
    auto& s = server();
    const std::lock_guard<std::mutex> held(s.lock);
    s.file = std::move(bytes);
}
} // namespace lumaret::fuzz
