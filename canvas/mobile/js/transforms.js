/* touch layout: transforms */
