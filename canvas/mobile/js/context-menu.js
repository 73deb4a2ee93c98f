/* touch layout: context-menu */
