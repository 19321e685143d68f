#include "platform/linux/libpci_backend.h"

extern "C" {
#include <pci/pci.h>
}

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vorlex::linuxhw {
namespace {

// libpci reports through handlers that take no context; one run uses one backend at a time.
// Its error handler must not return, so it jumps back to the guarded call that reached it.
std::jmp_buf* activeGuard = nullptr;
std::string lastMessage;

constexpr std::size_t kMessageLength = 512;

void keepMessage(const char* format, std::va_list args) {
    char text[kMessageLength];
    std::vsnprintf(text, sizeof text, format, args);
    lastMessage = text;
}

[[noreturn]] void onError(char* format, ...) {
    std::va_list args;
    va_start(args, format);
    keepMessage(format, args);
    va_end(args);
    if (activeGuard != nullptr) std::longjmp(*activeGuard, 1);
    // Not reached: every call into libpci is guarded. Should one slip through, stopping is
    // all that is left, as libpci requires of this handler.
    std::fprintf(stderr, "vorlex: libpci: %s\n", lastMessage.c_str());
    std::_Exit(1);
}

void onWarning(char* format, ...) {
    std::va_list args;
    va_start(args, format);
    keepMessage(format, args);
    va_end(args);
}

void onDebug(char*, ...) {}

// Runs one libpci call with the error handler armed. The call and this frame hold nothing
// that needs destroying, so the jump back is clean.
template <typename Call>
bool guarded(Call call) {
    std::jmp_buf guard;
    std::jmp_buf* outer = activeGuard;
    if (setjmp(guard) != 0) {
        activeGuard = outer;
        return false;
    }
    activeGuard = &guard;
    const bool result = call();
    activeGuard = outer;
    return result;
}

}  // namespace

std::unique_ptr<LibpciBackend> LibpciBackend::open(const std::string& pciRoot,
                                                   std::string& whyNot) {
    std::unique_ptr<LibpciBackend> backend(new LibpciBackend());
    pci_access* access = pci_alloc();
    if (access == nullptr) {
        whyNot = "libpci could not start";
        return nullptr;
    }
    backend->access_ = access;
    access->error = onError;
    access->warning = onWarning;
    access->debug = onDebug;
    access->method = PCI_ACCESS_SYS_BUS_PCI;
    access->writeable = 1;
    std::vector<char> rootParam(pciRoot.begin(), pciRoot.end());
    rootParam.push_back('\0');
    char paramName[] = "sysfs.path";
    lastMessage.clear();
    const bool scanned = guarded([&] {
        if (pci_set_param(access, paramName, rootParam.data()) != 0) return false;
        pci_init(access);
        pci_scan_bus(access);
        return true;
    });
    if (!scanned) {
        whyNot = "libpci cannot read the PCI devices under " + pciRoot +
                 (lastMessage.empty() ? std::string() : " (" + lastMessage + ")");
        return nullptr;
    }
    for (pci_dev* dev = access->devices; dev != nullptr; dev = dev->next) {
        // The PCI BIOS interface names no domain: only domain 0 is visible to the program.
        if (dev->domain != 0) continue;
        const PciFunctionAddress address{dev->bus, dev->dev, dev->func};
        backend->devices_[address] = dev;
        backend->functions_.push_back(address);
    }
    std::sort(backend->functions_.begin(), backend->functions_.end());
    return backend;
}

LibpciBackend::~LibpciBackend() {
    if (access_ != nullptr) guarded([this] {
        pci_cleanup(access_);
        return true;
    });
}

pci_dev* LibpciBackend::deviceAt(const PciFunctionAddress& address) const {
    const auto found = devices_.find(address);
    return found == devices_.end() ? nullptr : found->second;
}

bool LibpciBackend::read(const PciFunctionAddress& address, unsigned offset,
                         std::span<std::uint8_t> data) {
    pci_dev* dev = deviceAt(address);
    if (dev == nullptr) return false;
    lastMessage.clear();
    int done = 0;
    const bool ran = guarded([&] {
        done = pci_read_block(dev, static_cast<int>(offset), data.data(),
                              static_cast<int>(data.size()));
        return true;
    });
    return ran && done != 0;
}

bool LibpciBackend::write(const PciFunctionAddress& address, unsigned offset,
                          std::span<const std::uint8_t> data) {
    pci_dev* dev = deviceAt(address);
    if (dev == nullptr) return false;
    // libpci takes a mutable buffer for writes; it does not change it.
    std::uint8_t bytes[4] = {};
    if (data.size() > sizeof bytes) return false;
    std::copy(data.begin(), data.end(), bytes);
    lastMessage.clear();
    int done = 0;
    const bool ran = guarded([&] {
        done = pci_write_block(dev, static_cast<int>(offset), bytes, static_cast<int>(data.size()));
        return true;
    });
    return ran && done != 0;
}

const std::string& LibpciBackend::lastProblem() const { return lastMessage; }

}  // namespace vorlex::linuxhw
