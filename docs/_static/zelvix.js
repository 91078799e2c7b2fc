// Boxes that scroll sideways (a wide table, a long formula, a line of code) show that they do:
// zelvix.css fades out the edge beyond which more of the box lies.  The classes follow the
// box as it is scrolled and as the window changes size.
"use strict";
{
  const SCROLLERS = ".bd-article .pst-scrollable-table-container, .bd-article div.math, .bd-article pre";

  const mark = (box) => {
    const hidden = box.scrollWidth - box.clientWidth;
    box.classList.toggle("zelvix-more-left", hidden > 1 && box.scrollLeft > 1);
    box.classList.toggle("zelvix-more-right", hidden > 1 && box.scrollLeft < hidden - 1);
  };

  const markAll = () => document.querySelectorAll(SCROLLERS).forEach(mark);

  document.addEventListener("DOMContentLoaded", () => {
    document.querySelectorAll(SCROLLERS).forEach((box) => {
      box.addEventListener("scroll", () => mark(box), { passive: true });
    });
    markAll();
    window.addEventListener("resize", markAll);
    // Fonts change the width of what they set.
    document.fonts.ready.then(markAll);
  });
}
