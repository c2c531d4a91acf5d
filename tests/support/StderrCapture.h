#pragma once

// What the program writes to std::cerr (its notes, and the causes of its errors), taken by a
// test: the stream sent elsewhere for the life of an object, and back where it went before
// however the scope is left.

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

// std::cerr writes into `into` for the life of the object.
class TStderrTo {
public:
    explicit TStderrTo(std::streambuf* into) : FBefore(std::cerr.rdbuf(into)) {}
    ~TStderrTo() { std::cerr.rdbuf(FBefore); }
    TStderrTo(const TStderrTo&) = delete;
    TStderrTo& operator=(const TStderrTo&) = delete;

private:
    std::streambuf* FBefore;
};

// What is written to std::cerr while `act` runs.
template <class TAct> std::string OnStderr(TAct&& act)
{
    std::ostringstream said;
    const TStderrTo into(said.rdbuf());
    act();
    return said.str();
}
