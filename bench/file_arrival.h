#pragma once

// When a file of at least some size first appears anywhere under a folder, looked at every
// millisecond on a thread of its own: the moment a download has all its bytes on disk, seen from
// outside the window thread (whose own view of it can come late when it is held up).
#include "bench_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace bench {

class FileArrival {
public:
    FileArrival(std::string folder, long long bytes)
        : m_thread([this, folder = std::move(folder), bytes] {
              while (!m_stop && m_at == 0) {
                  std::error_code error;
                  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
                       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
                      std::error_code sizeError;
                      if (it->is_regular_file(sizeError) && (long long)it->file_size(sizeError) >= bytes && !sizeError) {
                          m_at = monotonicSeconds();
                          break;
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~FileArrival()
    {
        m_stop = true;
        m_thread.join();
    }
    FileArrival(const FileArrival &) = delete;
    FileArrival &operator=(const FileArrival &) = delete;

    // Monotonic seconds when the file was first seen whole; 0 until then.
    double at() const { return m_at; }

private:
    std::atomic<bool> m_stop {false};
    std::atomic<double> m_at {0};
    std::thread m_thread;
};

} // namespace bench
