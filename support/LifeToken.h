// Tells a frame whether the object it runs in still exists after a call
// that may run a nested event loop (a modal dialog, a box), during which
// the host may delete the plug-in: the frame takes a watch before the call
// and, when the watch says gone after it, returns at once without touching
// the object.
//
// Owner: the object it guards, as a member (a copy guards its own object).
// Threads: the thread that runs the object's nested loops.
#pragma once

#include <memory>
#include <utility>

namespace trw {

class LifeToken {
public:
    class Watch {
    public:
        bool gone() const { return token_.expired(); }

    private:
        friend class LifeToken;
        explicit Watch(std::weak_ptr<const char> token) : token_(std::move(token)) {}
        std::weak_ptr<const char> token_;
    };

    LifeToken() = default;
    LifeToken(const LifeToken&) : LifeToken() {}
    LifeToken& operator=(const LifeToken&) { return *this; }

    Watch watch() const { return Watch(token_); }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

}  // namespace trw
