#pragma once
// Exceptions of the recognition engine. They carry no text of their own and are
// raised with boost::throw_exception, so a handler may catch any of them,
// std::exception or boost::exception.

#include <boost/exception/exception.hpp>

#include <exception>

namespace tessel {

class Exception : public virtual std::exception, public virtual boost::exception {};

class IOException : public virtual Exception {};
class FileException : public virtual Exception {};
class FileReadException : public IOException, public FileException {};

} // namespace tessel
