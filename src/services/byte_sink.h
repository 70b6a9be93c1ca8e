// SPDX-License-Identifier: MIT
// Where bytes go as they are, with no layout: a descriptor's outlet, or
// memory.
#ifndef PAKLIST_SERVICES_BYTE_SINK_H_
#define PAKLIST_SERVICES_BYTE_SINK_H_

#include <string>
#include <string_view>

namespace paklist {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Raises when the bytes can't go.
  virtual void Write(std::string_view bytes) = 0;
};

// Keeps what is written.
class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_BYTE_SINK_H_
