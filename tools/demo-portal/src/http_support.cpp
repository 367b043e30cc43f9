/*
 * Reads path values and the bearer token from a request and writes the answers of the routes.
 * Errors go through sendJson as an object with a detail member, while files go out whole or at a
 * fixed pace. The pace is process-wide state set by setFileRate and read once per file answer, so
 * a change leaves downloads already under way as they were.
 */
#include "http_support.h"

#include "text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tezo::demo {

std::optional<std::vector<std::string>> decodedSegments(std::string_view target)
{
    target = target.substr(0, target.find_first_of("?#"));
    // Absolute form ("http://host/path") is legal in a request line.
    if (const auto scheme = target.find("://"); scheme != std::string_view::npos && !target.empty() && target.front() != '/') {
        // Skips the three characters of "://" to find where the path starts; a target with a host
        // alone stands for "/".
        const auto slash = target.find('/', scheme + 3);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    if (target.empty() || target.front() != '/')
        return std::nullopt;
    std::vector<std::string> segments;
    for (const auto &raw : split(target.substr(1), '/')) {
        auto decoded = percentDecode(raw);
        if (!decoded)
            return std::nullopt;
        segments.push_back(std::move(*decoded));
    }
    return segments;
}

void sendJson(httplib::Response &res, int status, const nlohmann::json &body)
{
    res.status = status;
    // Names from uploads are checked, but a stray byte must never stop an answer.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response &res, int status, const std::string &detail)
{
    sendJson(res, status, {{"detail", detail}});
}

namespace {
// Atomic because file answers on several threads may read it while it is set.
std::atomic<std::size_t> fileRate{0};
}

void setFileRate(std::size_t bytesPerSecond)
{
    fileRate = bytesPerSecond;
}

void sendFile(httplib::Response &res, const std::string &name, const std::string &data)
{
    const auto lower = asciiLower(name);
    const char *type = "application/octet-stream";
    if (endsWithNoCase(lower, ".pdf"))
        type = "application/pdf";
    else if (endsWithNoCase(lower, ".png"))
        type = "image/png";
    else if (endsWithNoCase(lower, ".jpg") || endsWithNoCase(lower, ".jpeg"))
        type = "image/jpeg";
    else if (endsWithNoCase(lower, ".xml"))
        type = "application/xml";
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + percentEncodeSegment(name));
    const std::size_t rate = fileRate;
    if (rate == 0) {
        res.set_content(data, type);
        return;
    }
    // A tenth of the rate every tenth of a second, so a client's progress can be watched.
    auto body = std::make_shared<std::string>(data);
    // The provider runs after the handler has returned, so it holds the shared copy and not a
    // reference to data.
    res.set_content_provider(body->size(), type, [body, rate](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        // max keeps a rate below 10 from giving a piece of 0 bytes and no progress. At 65536 a
        // piece is 6553 bytes; length caps the last one.
        const std::size_t piece = std::min(length, std::max<std::size_t>(rate / 10, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return sink.write(body->data() + offset, piece);
    });
}

std::string bearerToken(const httplib::Request &req)
{
    const auto header = req.get_header_value("Authorization");
    // 7 is the length of "bearer "; the scheme is compared without regard to case.
    if (header.size() <= 7 || asciiLower(header.substr(0, 7)) != "bearer ")
        return {};
    return trim(header.substr(7));
}

} // namespace tezo::demo
