/*
 * Static readers of the window's file and pair counts and its name table, for tests to check what
 * a scan stored.
 */
#pragma once

// What the window keeps private, opened up for the tests.

#include "app/Unit1.h"

struct TForm1Access {
    static std::int32_t FileCount(const TForm1& form) { return form.FileCount; }
    static std::int32_t PairCount(const TForm1& form) { return form.PairCount; }
    static const char* Slot(const TForm1& form, int i) { return form.FileNames[i]; }
    static const unsigned char* TableBytes(const TForm1& form)
    {
        // The table's first byte; read together with TableSize bytes, it shows every slot, used or
        // not, as one block.
        return reinterpret_cast<const unsigned char*>(&form.FileNames[0][0]);
    }
    static constexpr std::size_t TableSize = sizeof(TForm1::FileNames);
};
