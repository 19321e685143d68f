// Where the simulated PC's screen output goes and its keys come from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlex::sim {

class Terminal {
public:
    virtual ~Terminal() = default;
    virtual void write(std::string_view text) = 0;
    virtual void flush() = 0;
    // The next key, or nothing when input has ended.
    virtual std::optional<unsigned char> nextKey() = 0;
    virtual bool keyWaiting() = 0;
};

// Standard output and standard input, one byte a key.
class StdioTerminal : public Terminal {
public:
    void write(std::string_view text) override;
    void flush() override;
    std::optional<unsigned char> nextKey() override;
    bool keyWaiting() override;

private:
    std::optional<unsigned char> peeked_;
    bool ended_ = false;
};

// Output into a string and keys from a string, for tests.
class StringTerminal : public Terminal {
public:
    explicit StringTerminal(std::string keys = {}) : keys_(std::move(keys)) {}
    void write(std::string_view text) override { output_ += text; }
    void flush() override {}
    std::optional<unsigned char> nextKey() override;
    bool keyWaiting() override { return next_ < keys_.size(); }
    const std::string& output() const { return output_; }
    // Forgets the output so far (a bench that runs the program many times on one terminal).
    void clearOutput() { output_.clear(); }

private:
    std::string keys_;
    std::size_t next_ = 0;
    std::string output_;
};

}  // namespace vorlex::sim
