/* touch layout: format-toolbar */
