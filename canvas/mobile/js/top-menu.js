/* touch layout: top-menu */
