"use strict";
// Median and 90th percentile of a page's load times, and the line both page benchmarks print.

function percentile(sorted, fraction) {
  if (!sorted.length) return NaN;
  const at = (sorted.length - 1) * fraction;
  const low = Math.floor(at);
  const high = Math.ceil(at);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - low);
}

function summary(label, times) {
  const s = [...times].sort((a, b) => a - b);
  return `${label}, ${s.length} loads: median ${percentile(s, 0.5).toFixed(0)} ms, ` +
    `p90 ${percentile(s, 0.9).toFixed(0)} ms, min ${s[0].toFixed(0)} ms, ` +
    `max ${s[s.length - 1].toFixed(0)} ms`;
}

module.exports = { percentile, summary };
