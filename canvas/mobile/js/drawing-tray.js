/* touch layout: drawing-tray */
