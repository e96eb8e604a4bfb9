#pragma once

#include <memory>

// Whether the object that started a coroutine is still open. A coroutine may resume after its
// owner closed or went: QCoro 0.8 resumes an awaited reply inside abort(), so during the owner's
// close() or destructor, while later QCoro versions resume it from the event loop, after the
// owner may be freed. Neither may touch the owner. So the owner keeps a Lifetime and ends it
// first thing in close() and in its destructor; each of its coroutines takes a watch before its
// first co_await and checks it after every one, before it touches a member.
class LifetimeWatch
{
public:
    [[nodiscard]] bool alive() const { return *_alive; }
    explicit operator bool() const { return alive(); }

private:
    friend class Lifetime;
    explicit LifetimeWatch(std::shared_ptr<const bool> alive)
        : _alive(std::move(alive))
    {
    }

    std::shared_ptr<const bool> _alive;
};

class Lifetime
{
public:
    Lifetime() = default;
    ~Lifetime() { end(); }
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;

    void end() { *_alive = false; }
    [[nodiscard]] bool ended() const { return !*_alive; }
    [[nodiscard]] LifetimeWatch watch() const { return LifetimeWatch(_alive); }

private:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
