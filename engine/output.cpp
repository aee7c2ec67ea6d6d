/*
 * Turns pieces of output, cut at arbitrary places, into lines and recognises the markers they
 * begin with. An unfinished line is carried from one feed to the next, as is the note that the
 * rest of an overlong line is being skipped.
 */
#include "engine/output.h"

namespace vc {

EngineMarker markerOf(std::string_view line) {
  if (line.starts_with("VELMORA_ENGINE_READY")) return EngineMarker::Ready;
  if (line.starts_with("VELMORA_ENGINE_PORT_BUSY")) return EngineMarker::PortBusy;
  return EngineMarker::None;
}

void LineSplitter::feed(std::string_view piece, const OnLine& onLine) {
  while (!piece.empty()) {
    std::size_t end = piece.find('\n');
    std::string_view part = piece.substr(0, end);
    if (!dropping_) {
      std::size_t room = limit_ - pending_.size();
      pending_.append(part.substr(0, room));
      // With limit 4, "abcd" and its line end fit, while "abcde" gives "abcd" here and skips to
      // the next line end.
      if (part.size() >= room && (end == std::string_view::npos || part.size() > room)) {
        onLine(pending_);
        pending_.clear();
        dropping_ = true;
      }
    }
    if (end == std::string_view::npos) return;
    if (!dropping_) {
      // Tested on the joined text, since the "\r" may have come in an earlier piece.
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      onLine(pending_);
    }
    pending_.clear();
    dropping_ = false;
    piece.remove_prefix(end + 1);
  }
}

void LineSplitter::finish(const OnLine& onLine) {
  if (!dropping_ && !pending_.empty()) onLine(pending_);
  pending_.clear();
  dropping_ = false;
}

}  // namespace vc
