/* touch layout: cloud-sheets */
