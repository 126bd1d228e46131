#pragma once

namespace velmora::bench {

// The pipe reader's own cost, without a browser: the browser's side of bridge
// round trips written into a socket pair and read by webview::DevToolsPipe on
// its own thread, beside the same messages parsed into whole trees, in rounds
// alternating which goes first.
class PipeReaderCost {
 public:
  static void MeasureAndPrint(int messages, int rounds);
};

}  // namespace velmora::bench
