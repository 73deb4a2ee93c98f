/* touch layout: gestures */
