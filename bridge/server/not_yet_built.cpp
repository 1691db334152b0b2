// Routes whose streams and forwards come in later work answer plainly for now.
#include "server/server.hpp"

namespace zorvi::bridge {

namespace {
asio::awaitable<void> not_implemented(HttpExchange& ex) {
  co_await ex.write_json_error(http::status::not_implemented, "not implemented");
}
}  // namespace

asio::awaitable<void> Server::handle_host_forward(HttpExchange& ex) { return not_implemented(ex); }
asio::awaitable<void> Server::handle_host_forwards(HttpExchange& ex) { return not_implemented(ex); }
asio::awaitable<void> Server::handle_host_unforward(HttpExchange& ex) { return not_implemented(ex); }

}  // namespace zorvi::bridge
