/*
 * Collects printed text in a heap buffer that the stream allocates and the destructor frees after
 * closing it.
 */
#include "support/capture.h"

#include <cstdlib>

namespace tunelisk::test {

captured::captured() : out_(open_memstream(&data_, &size_)) {}

captured::~captured() {
    if (out_ != nullptr) {
        std::fclose(out_);
    }
    std::free(data_);
}

std::string captured::text() {
    // The stream updates data_ and size_ only on a flush or close.
    std::fflush(out_);
    return std::string(data_, size_);
}

}  // namespace tunelisk::test
