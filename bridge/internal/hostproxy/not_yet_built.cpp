// Routes whose streams and forwards come in later work answer plainly for now.
#include "server.hpp"

namespace hostproxy {

namespace {
asio::awaitable<void> notImplemented(HttpExchange& ex) {
  co_await ex.write_json_error(http::status::not_implemented, "not implemented");
}
}  // namespace

asio::awaitable<void> Server::handleHostForward(HttpExchange& ex) { return notImplemented(ex); }
asio::awaitable<void> Server::handleHostForwards(HttpExchange& ex) { return notImplemented(ex); }
asio::awaitable<void> Server::handleHostUnforward(HttpExchange& ex) { return notImplemented(ex); }

}  // namespace hostproxy
