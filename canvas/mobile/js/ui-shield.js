/* touch layout: ui-shield */
