#pragma once

#include <cstdio>
#include <string>

namespace tunelisk::test {

// A memory stream for code that prints to a FILE*; text() is what it received so far.
class captured {
   public:
    captured();
    ~captured();
    captured(const captured&) = delete;
    captured& operator=(const captured&) = delete;
    std::FILE* out() { return out_; }
    std::string text();

   private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* out_;
};

}  // namespace tunelisk::test
