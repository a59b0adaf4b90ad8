#pragma once

#include "BrevitorKit/Server/HTTPTransport.h"

#include <stop_token>
#include <utility>

// Answers every request with the reply the fuzzer wrote.
class ScriptedTransport final : public BrevitorKit::HTTPTransport {
public:
    explicit ScriptedTransport(BrevitorKit::HTTPReply reply) : reply_(std::move(reply)) {}
    BrevitorKit::HTTPReply send(const BrevitorKit::HTTPRequest&, std::stop_token) override { return reply_; }

private:
    BrevitorKit::HTTPReply reply_;
};
