// Renders TeX formulas to HTML with KaTeX for the documentation build (katex_math.py runs it
// once per page with node).
//
//   stdin:  {"katex": PATH of katex.min.js, "macros": {"\\Re": "...", ...},
//            "formulas": [{"tex": "...", "display": true}, ...]}
//   stdout: one entry per formula, in order: {"html": "..."} or {"error": "KaTeX's message"}
//
// Each formula gets a fresh copy of the macros, so that a definition in one cannot leak into
// the next.  Errors are reported, never rendered: the build stops on them.
"use strict";

const chunks = [];
process.stdin.on("data", (chunk) => chunks.push(chunk));
process.stdin.on("end", () => {
  const request = JSON.parse(Buffer.concat(chunks).toString("utf8"));
  const katex = require(request.katex);
  const rendered = request.formulas.map(({ tex, display }) => {
    try {
      const html = katex.renderToString(tex, {
        displayMode: display,
        macros: { ...request.macros },
        output: "htmlAndMathml", // the picture for the eye, MathML for screen readers
        throwOnError: true,
        strict: "error",
        trust: false,
      });
      return { html };
    } catch (error) {
      return { error: String(error.message || error) };
    }
  });
  process.stdout.write(JSON.stringify(rendered));
});
