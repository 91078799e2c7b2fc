"""``python -m zelvix``: the same command as ``zelvix``."""

from zelvix.cli import main

raise SystemExit(main())
