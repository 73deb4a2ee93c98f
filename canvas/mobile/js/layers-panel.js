/* touch layout: layers-panel */
