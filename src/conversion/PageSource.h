#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Where a page's bytes come from for its conversion: a file, or bytes in memory. A large page is
// read a piece at a time, and may be read twice (see TPageConverter), so reads name their offset.
//
// Errors: Read and ExpectEnd raise EReadError ("ｽﾄﾘｰﾑからの読み込みｴﾗｰ") where the page does not
// deliver what its size promised, or goes on beyond it.
class TPageSource {
public:
    virtual ~TPageSource() = default;

    // The page's size in bytes, as found when it was opened.
    virtual std::uint64_t Size() const = 0;

    // Reads the `count` bytes from `offset` on into `into`.
    virtual void Read(std::uint64_t offset, char* into, std::size_t count) = 0;

    // Called once the last byte has been read: the page must end there.
    virtual void ExpectEnd() = 0;

    // Read and ExpectEnd of the page's last bytes, from `offset` to its end, `into` having room
    // for one byte more: a file can then take them and see its end in one read.
    virtual void ReadLast(std::uint64_t offset, char* into, std::size_t count)
    {
        Read(offset, into, count);
        ExpectEnd();
    }
};

// A page held in memory, for tests and benchmarks. Raises nothing.
class TTextSource final : public TPageSource {
public:
    explicit TTextSource(std::string_view text) noexcept : FText(text) {}
    std::uint64_t Size() const override { return FText.size(); }
    void Read(std::uint64_t offset, char* into, std::size_t count) override
    {
        FText.copy(into, count, static_cast<std::size_t>(offset));
    }
    void ExpectEnd() override {}

private:
    std::string_view FText;
};
