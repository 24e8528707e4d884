#pragma once
// Byte streams the engine reads documents and style sheets from.
// Thread contract: a stream is used by one thread at a time.

#include "rml/Types.h"

namespace Rml {

class Stream {
public:
    virtual ~Stream() = default;
    const URL& GetSourceURL() const { return url_; }
    void SetSourceURL(const URL& url) { url_ = url; }
    // Reads up to `bytes` into `buffer`; returns the count read.
    virtual size_t Read(void* buffer, size_t bytes) = 0;
    virtual size_t Length() const = 0;
    virtual size_t Tell() const = 0;
    virtual bool IsEOS() const { return Tell() >= Length(); }
    // Reads everything that remains into `out`.
    void Read(String& out);

private:
    URL url_;
};

// A stream over its own copy of a block of memory.
class StreamMemory final : public Stream {
public:
    StreamMemory() = default;
    using Stream::Read;
    StreamMemory(const byte* data, size_t size) : data_(data, data + size) {}
    explicit StreamMemory(const String& text) : data_(text.begin(), text.end()) {}
    size_t Read(void* buffer, size_t bytes) override;
    size_t Length() const override { return data_.size(); }
    size_t Tell() const override { return position_; }
    const byte* RawStream() const { return data_.data(); }

private:
    std::vector<byte> data_;
    size_t position_ = 0;
};

} // namespace Rml
