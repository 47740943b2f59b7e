// The one include of Boost.Asio and Boost.Beast for this component.
#pragma once

// Asio's awaitable.hpp uses std::exchange without including <utility> (GCC 12, C++23).
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
