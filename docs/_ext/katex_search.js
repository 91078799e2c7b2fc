// The search page's excerpts from the text of the pages found, with each formula as it reads
// on the page: KaTeX's MathML copy of a formula (for screen readers, and holding its TeX
// source) is dropped before Sphinx takes the text.  A MathML copy holds no <span>, so its
// span ends at the first closing tag.
"use strict";
{
  const pageText = Search.htmlToText;
  Search.htmlToText = (htmlString, anchor) =>
    pageText(htmlString.replace(/<span class="katex-mathml">[\s\S]*?<\/span>/g, ""), anchor);
}
