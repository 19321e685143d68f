// Configuration space through libpci's Linux sysfs method: the kernel's own config files,
// never raw port cycles that would race the kernel's configuration accesses.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/linux/pci_config.h"

struct pci_access;
struct pci_dev;

namespace vorlex::linuxhw {

class LibpciBackend : public ConfigBackend {
public:
    // Scans the bus under pciRoot (normally /sys/bus/pci). Nothing, with the reason in
    // whyNot, when libpci cannot reach it; libpci's own error handler, which would end the
    // process, is replaced so that the failure comes back here.
    static std::unique_ptr<LibpciBackend> open(const std::string& pciRoot, std::string& whyNot);
    ~LibpciBackend() override;

    const std::vector<PciFunctionAddress>& functions() const override { return functions_; }
    bool read(const PciFunctionAddress& address, unsigned offset,
              std::span<std::uint8_t> data) override;
    bool write(const PciFunctionAddress& address, unsigned offset,
               std::span<const std::uint8_t> data) override;

    // What libpci said about the last access that failed.
    const std::string& lastProblem() const;

private:
    LibpciBackend() = default;
    pci_dev* deviceAt(const PciFunctionAddress& address) const;

    pci_access* access_ = nullptr;
    std::vector<PciFunctionAddress> functions_;
    std::map<PciFunctionAddress, pci_dev*> devices_;
};

}  // namespace vorlex::linuxhw
